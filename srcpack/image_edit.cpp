// The edit every image srcpack changes goes through, in the words of the
// messages the man page lists, and a row for each kind of image.
#include "image_edit.h"

#include "containers.h"
#include "dsk_image.h"
#include "fail.h"
#include "kinds.h"
#include "media.h"
#include "medium_files.h"
#include "shown_bytes.h"
#include "tape_layouts.h"
#include "tape_reader.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace srcpack {

// What an image of a kind is and how a file is added to it.
struct image_kind {
    const char* file_name;  // the file it holds, in the messages
    std::size_t max_size;   // the largest image read
    std::size_t least;      // the image's buffer at least: a blank image's size
    std::size_t room;       // what the add may make it grow by
    const char* unfit;      // the refusal of no regular file, or a larger one
    // NAME, as the file's name on the image; null: the kind takes none
    medium_fault (*parse_name)(image_edit& edit, const char* name);
    // a missing image made blank in the buffer: its size; null: a missing
    // image is empty, with nothing to check
    std::size_t (*make_blank)(image_edit& edit);
    // every refusal of the image as it is now; file: empty until it is written
    medium_fault (*check)(image_edit& edit, std::span<const std::uint8_t> file);
    // the file added, edit.size then the new image's
    medium_fault (*add)(image_edit& edit, std::span<const std::uint8_t> file);
};

// What the -dsk check reads of the image, for its add.
struct plus3_disk_read {
    dsk_image dsk;
    plus3_directory directory;
};

namespace {

void lock_image(const char* path)
{
    if (const int error = lock_replacement(path); error != 0)
        fail_at(path, "can't lock: %s\n", error_text(error));
}

// The image at path, at most max_size bytes: READ, MISSING (to be made new),
// or UNFIT (no regular file, or longer). Ends the run for an image that a
// replace would spoil (a link to nothing, other hard links, no write bit) or
// that cannot be read.
whole_file read_image(const char* path, std::size_t max_size)
{
    const whole_file file = read_whole_file(path, max_size);
    switch (file.outcome) {
    case whole_file::MISSING:
    case whole_file::UNFIT: return file;
    case whole_file::DANGLING_LINK: fail_at(path, "a symbolic link to nothing\n");
    case whole_file::FAILED: fail("%s: can't read %s: %s\n", program_name, shown_typed(path), error_text(file.error));
    case whole_file::NO_MEMORY: fail_at(path, "no memory for the image\n");
    case whole_file::READ: break;
    }
    // a new file in its place would part the other names from the image
    if (file.links > 1)
        fail_at(path, "has %u links: replacing it would part it from the others\n", file.links);
    // root may write any file, but a mode without write bits says that no one should
    if ((file.mode & 0222u) == 0)
        fail_at(path, "the image is read-only\n");
    return file;
}

// The new image replaces the one at path (old, as read_image found it) whole,
// or that one stays as it was and the run ends.
void put_image_in_place(const char* path, const whole_file& old, const std::uint8_t* bytes, std::size_t size)
{
    const replacement done = replace_file(path, old, bytes, size);
    if (done.outcome == replace_outcome::INTERRUPTED)
        fail_at(path, "left as it was: interrupted\n");
    if (done.outcome == replace_outcome::FAILED)
        fail("%s: can't write %s: %s\n", program_name, shown_typed(path), error_text(done.error));
}

// The image as it is now, in a buffer of its size and its kind's room more,
// and at least its kind's least, zeros after it; every refusal of it.
void read_and_check(image_edit& edit, std::span<const std::uint8_t> file)
{
    const image_kind& kind = *edit.kind;
    std::free(edit.bytes);
    edit.file = read_image(edit.path, kind.max_size);
    if (edit.file.outcome == whole_file::UNFIT)
        fail_at(edit.path, "%s\n", kind.unfit);
    edit.size = edit.file.outcome == whole_file::READ ? edit.file.size : 0;
    edit.capacity = std::max(edit.size + kind.room, kind.least);
    edit.bytes = static_cast<std::uint8_t*>(std::realloc(edit.file.bytes, edit.capacity + 1));
    edit.file.bytes = nullptr;  // now the edit's
    if (edit.bytes == nullptr)
        fail_at(edit.path, "no memory for the image\n");
    const bool missing = edit.file.outcome == whole_file::MISSING;
    if (missing && kind.make_blank != nullptr)
        edit.size = kind.make_blank(edit);  // the whole of it
    std::memset(edit.bytes + edit.size, 0, edit.capacity + 1 - edit.size);
    if (missing && kind.make_blank == nullptr)
        return;
    if (const medium_fault problem = kind.check(edit, file); problem.found())
        fail_at(edit.path, "%s\n", problem.text);
}

// -dsk: a +3 disk image, a missing one a blank 180K disk.
medium_fault parse_plus3_file_name(image_edit& edit, const char* name)
{
    return parse_plus3_name(name, edit.plus3_file_name);
}

std::size_t make_plus3_disk(image_edit& edit)
{
    make_plus3_image(std::span<std::uint8_t, plus3_format::IMAGE_SIZE>(edit.bytes, plus3_format::IMAGE_SIZE));
    return plus3_format::IMAGE_SIZE;
}

medium_fault check_plus3_disk(image_edit& edit, std::span<const std::uint8_t>)
{
    if (edit.disk == nullptr)
        edit.disk = static_cast<plus3_disk_read*>(std::malloc(sizeof(plus3_disk_read)));
    if (edit.disk == nullptr)
        return describe_fault("no memory for the image");
    medium_fault problem = read_dsk_image({edit.bytes, edit.size}, edit.disk->dsk);
    if (!problem.found())
        problem = read_plus3_directory(edit.disk->dsk, edit.disk->directory);
    if (!problem.found())
        problem = check_plus3_write(edit.disk->directory, edit.plus3_file_name);
    return problem;
}

medium_fault add_to_plus3_disk(image_edit& edit, std::span<const std::uint8_t> file)
{
    return write_plus3_file({edit.bytes, edit.size}, edit.disk->directory, edit.plus3_file_name, file);
}

// -trd and -scl: a TR-DOS disk image, a missing one a blank disk; an .scl
// archive, a missing one empty.
medium_fault parse_trdos_file_name(image_edit& edit, const char* name)
{
    return parse_trdos_name(name, edit.trdos_file_name);
}

std::size_t make_trdos_disk(image_edit& edit)
{
    make_trd_image(std::span<std::uint8_t, trd::IMAGE_SIZE>(edit.bytes, trd::IMAGE_SIZE));
    return trd::IMAGE_SIZE;
}

medium_fault check_trdos_disk(image_edit& edit, std::span<const std::uint8_t>)
{
    return check_trd_write({edit.bytes, edit.size});
}

medium_fault check_scl_archive(image_edit& edit, std::span<const std::uint8_t>)
{
    return check_scl_write({edit.bytes, edit.size});
}

medium_fault take_write(image_edit& edit, const trdos_write& done)
{
    if (!done.refusal.found())
        edit.size = done.size;
    return done.refusal;
}

medium_fault add_to_trdos_disk(image_edit& edit, std::span<const std::uint8_t> file)
{
    return take_write(edit, write_trd_file({edit.bytes, edit.capacity}, edit.size, edit.trdos_file_name, file));
}

medium_fault add_to_scl_archive(image_edit& edit, std::span<const std::uint8_t> file)
{
    return take_write(edit, write_scl_file({edit.bytes, edit.capacity}, edit.size, edit.trdos_file_name, file));
}

// -a: a TAP file, a missing one a tape of no files. The new file goes in the
// place of the first GENS source file of its tape name, or at the end. The
// walk keeps no list, so that a tape of many tiny blocks costs no more memory
// than its bytes; it hands each file to the search, its context.
struct source_search {
    const std::uint8_t* name;  // the new file's tape name, or null before it is written
    const std::uint8_t* records;  // the record stream of the file found, or null
};

bool take_same_source(void* context, const medium_file& file, std::size_t)
{
    source_search& search = *static_cast<source_search*>(context);
    const bool same_name = search.name != nullptr && file.name_size == tape::NAME_SIZE
                           && std::memcmp(file.name, search.name, tape::NAME_SIZE) == 0;
    if (search.records == nullptr && same_name && file.complete && is_gens_source_file(file))
        search.records = file.records.data();
    return true;
}

medium_fault check_tap_file(image_edit& edit, std::span<const std::uint8_t> file)
{
    const std::span<const std::uint8_t> tape(edit.bytes, edit.size);
    // a tape image of another format, or a disk, whose first bytes may pass for a block length
    if (&recognise_medium(tape) != &tap_medium())
        return describe_fault("not a TAP file");
    source_search search{file.empty() ? nullptr : file.data() + tap::NAME_AT, nullptr};
    medium_files list{};
    list.take = take_same_source;
    list.context = &search;
    read_tape_files(tape, TAPE_TAP, list);
    if (list.fault.found())
        fail_at(edit.path, "not a well-formed TAP file: %s\n", list.fault.text);
    release_medium_files(list);
    edit.replaces = search.records != nullptr;
    if (edit.replaces) {
        // the records start after the data block's length word and flag
        const std::size_t data_block_at =
            static_cast<std::size_t>(search.records - tape.data()) - tap_block::LENGTH_SIZE - rom_block::FLAG_SIZE;
        edit.replaced = blocks_of_tap_file(tape, data_block_at);
    }
    return {};
}

medium_fault add_to_tap_file(image_edit& edit, std::span<const std::uint8_t> file)
{
    const tap_blocks blocks = edit.replaces ? edit.replaced : tap_blocks{edit.size, edit.size};
    edit.size = splice_tap_file({edit.bytes, edit.capacity}, edit.size, blocks, file);
    return {};
}

// the TAP file the -z80 writer writes: both headers, the records and the data checksum
constexpr std::size_t MAX_TAP_FILE_SIZE = tap::FIRST_RECORD_AT + info_of(KIND_TAP).max_data_length + rom_block::CHECKSUM_SIZE;

}  // namespace

// The largest image the disk information block can describe: 204 tracks of 255 × 256 bytes.
const image_kind PLUS3_DISK_IMAGE = {
    "+3 DOS", dsk::INFO_SIZE + dsk::MAX_TRACKS * 255 * dsk::TRACK_SIZE_UNIT, plus3_format::IMAGE_SIZE, 0,
    "not a disk image", parse_plus3_file_name, make_plus3_disk, check_plus3_disk, add_to_plus3_disk,
};
const image_kind TRD_IMAGE = {
    "TR-DOS", trd::IMAGE_SIZE, trd::IMAGE_SIZE, 0,
    "not a TR-DOS disk image", parse_trdos_file_name, make_trdos_disk, check_trdos_disk, add_to_trdos_disk,
};
const image_kind SCL_ARCHIVE = {
    "TR-DOS", MEDIUM_LIMIT, 0, SCL_WRITE_ROOM,
    "not an .scl archive", parse_trdos_file_name, nullptr, check_scl_archive, add_to_scl_archive,
};
const image_kind TAP_IMAGE = {
    "TAP", MEDIUM_LIMIT, 0, MAX_TAP_FILE_SIZE,
    "not a TAP file", nullptr, nullptr, check_tap_file, add_to_tap_file,
};

const char* file_name_of(const image_kind& kind) { return kind.file_name; }

void open_image(image_edit& edit, const image_kind& kind, const char* path, const char* name)
{
    edit.kind = &kind;
    edit.path = path;
    if (kind.parse_name != nullptr)
        if (const medium_fault problem = kind.parse_name(edit, name); problem.found())
            fail_at(path, "can't name a file %s on the disk: %s\n", shown_typed(name), problem.text);
    // Held only while the image is read: on Windows a file open for reading
    // cannot be replaced, so another run's move would fail meanwhile. A lock
    // that cannot be had is reported once the input is read, and an image
    // that cannot be read (in a folder that is not there) here.
    lock_replacement(path);
    read_and_check(edit, {});
    release_replacement_lock();
}

void add_to_image(image_edit& edit, std::span<const std::uint8_t> file)
{
    // Another run may have replaced the image since: the one there now is changed.
    lock_image(edit.path);
    read_and_check(edit, file);
    if (const medium_fault problem = edit.kind->add(edit, file); problem.found())
        fail_at(edit.path, "%s\n", problem.text);
    put_image_in_place(edit.path, edit.file, edit.bytes, edit.size);
    release_replacement_lock();
}

void release_image(image_edit& edit)
{
    std::free(edit.bytes);
    std::free(edit.disk);
    edit.bytes = nullptr;
    edit.disk = nullptr;
}

}  // namespace srcpack
