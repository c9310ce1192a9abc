// The tape as srcpack -a changes it, by the rules of the disk image: read whole
// under the lock, changed in memory, put in place by a rename. The blocks before
// and after the new file's place stay byte for byte.
#include "tape_output.h"

#include "srcpack.h"

#include "bytes.h"
#include "containers.h"
#include "fail.h"
#include "image_replace.h"
#include "media.h"
#include "shown_bytes.h"
#include "tape_layouts.h"
#include "tape_reader.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace srcpack {

namespace {

const char* tape_path;  // as typed, for the messages
whole_file tape_file;   // the tape as read; no bytes when it is missing

// The TAP file, written here by the -z80 writer: both headers, at most
// 65533 record bytes and the data checksum.
std::uint8_t tap_file[tap::FIRST_RECORD_AT + info_of(KIND_TAP).max_data_length + 1];

// The first GENS source file on the tape of the new file's tape name, as the
// walk finds it; the walk keeps no list, so that a tape of many tiny blocks
// costs no more memory than its bytes.
std::span<const std::uint8_t> replaced_records;
bool replaced_found;

void read_tape_image();
bool take_same_source(const medium_file& file, std::size_t place);
std::size_t header_block_before(std::span<const std::uint8_t> tape, std::size_t data_block_at);

}  // namespace

void open_tape_image(const char* path)
{
    tape_path = path;
    // held only while the tape is read, as the disk image's
    lock_replacement(path);
    read_tape_image();
    release_replacement_lock();
}

void create_tape_output() { create_memory_output(tap_file); }

void finish_tape_image(std::size_t length)
{
    // Another run may have replaced the tape since: the one there now is changed.
    lock_image(tape_path);
    std::free(tape_file.bytes);
    read_tape_image();
    const std::span<const std::uint8_t> tape(tape_file.bytes, tape_file.size);
    const std::span<const std::uint8_t> file(tap_file, tap::FIRST_RECORD_AT + length + rom_block::CHECKSUM_SIZE);

    // The blocks the new file takes the place of: none at the end of the tape,
    // or the header and data blocks of the file of its name (and any empty
    // block between them, which is no file).
    std::size_t from = tape.size();
    std::size_t to = tape.size();
    if (replaced_found) {
        // the records start after the data block's length word and flag
        const std::size_t data_block_at =
            static_cast<std::size_t>(replaced_records.data() - tape.data()) - tap_block::LENGTH_SIZE - rom_block::FLAG_SIZE;
        from = header_block_before(tape, data_block_at);
        to = data_block_at + tap_block::LENGTH_SIZE + load_word(tape.subspan(data_block_at));
    }
    const std::size_t new_size = tape.size() - (to - from) + file.size();
    auto* bytes = static_cast<std::uint8_t*>(std::malloc(new_size));
    if (bytes == nullptr)
        fail("%s: %s: no memory for the image\n", progname, shown_typed(tape_path));
    if (from > 0)
        std::memcpy(bytes, tape.data(), from);
    std::memcpy(bytes + from, file.data(), file.size());
    if (to < tape.size())
        std::memcpy(bytes + from + file.size(), tape.data() + to, tape.size() - to);
    put_image_in_place(tape_path, tape_file, bytes, new_size);
    release_replacement_lock();
    std::free(bytes);
}

namespace {

// Every refusal of the tape as it is now: its file, and blocks that are not
// the TAP file's. The GENS source file of the new file's name is found on the way.
void read_tape_image()
{
    tape_file = read_image(tape_path, MEDIUM_LIMIT);
    if (tape_file.outcome == whole_file::UNFIT)
        fail("%s: %s: not a TAP file\n", progname, shown_typed(tape_path));
    replaced_found = false;
    if (tape_file.outcome == whole_file::MISSING) {
        tape_file.size = 0;
        return;
    }
    const std::span<const std::uint8_t> tape(tape_file.bytes, tape_file.size);
    // a tape image of another format, or a disk, whose first bytes may pass for a block length
    if (&recognise_medium(tape) != &tap_medium())
        fail("%s: %s: not a TAP file\n", progname, shown_typed(tape_path));
    medium_files list{};
    list.take = take_same_source;
    read_tape_files(tape, TAPE_TAP, list);
    if (list.fault.found())
        fail("%s: %s: not a well-formed TAP file: %s\n", progname, shown_typed(tape_path), list.fault.text);
    release_medium_files(list);
}

// The new file's tape name is in its header, written before the tape is read again.
bool take_same_source(const medium_file& file, std::size_t)
{
    const bool same_name = file.name_size == tape::NAME_SIZE && std::memcmp(file.name, tap_file + tap::NAME_AT, tape::NAME_SIZE) == 0;
    if (!replaced_found && same_name && file.complete && is_gens_source_file(file)) {
        replaced_records = file.records;
        replaced_found = true;
    }
    return true;
}

// Where the header block of the file whose data block starts at data_block_at
// starts: the last block before it that is not empty, as the walk pairs them.
std::size_t header_block_before(std::span<const std::uint8_t> tape, std::size_t data_block_at)
{
    std::size_t header_at = 0;
    for (std::size_t at = 0; at < data_block_at;) {
        const std::size_t length = load_word(tape.subspan(at));
        if (length > 0)
            header_at = at;
        at += tap_block::LENGTH_SIZE + length;
    }
    return header_at;
}

}  // namespace
}  // namespace srcpack
