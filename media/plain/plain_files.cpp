/*
 * Turns a +3 DOS or XZX file into a list of one file, and tells whether bytes hold the header
 * structure that such a file's signature promises.
 */
#include "plain_files.h"

#include "bytes.h"
#include "containers.h"
#include "tape_layouts.h"
#include "tape_reader.h"


// The XZX header holds the fields of a tape header as they stand.
static_assert(xzx::NAME_AT - xzx::TYPE_AT == tape_header::NAME_AT);
static_assert(xzx::DATA_LENGTH_AT - xzx::TYPE_AT == tape_header::DATA_LENGTH_AT);
static_assert(xzx::PARAM_2_AT - xzx::TYPE_AT == tape_header::PARAM_2_AT);
static_assert(xzx::HEADER_SIZE == xzx::TYPE_AT + tape_header::SIZE);

namespace {

// A subspan may not start beyond the end of its span, so a header with nothing after it gives an
// empty record stream.
std::span<const std::uint8_t> after(std::span<const std::uint8_t> bytes, std::size_t at)
{
    return at < bytes.size() ? bytes.subspan(at) : std::span<const std::uint8_t>{};
}

}  // namespace

bool has_plus3_structure(std::span<const std::uint8_t> bytes)
{
    // The size test comes first because the sum and the checksum byte need a whole header. The
    // checksum byte is not part of its own sum.
    return bytes.size() >= plus3::HEADER_SIZE && sum_bytes(bytes.first(plus3::CHECKSUM_AT)) == bytes[plus3::CHECKSUM_AT];
}

bool has_xzx_structure(std::span<const std::uint8_t> bytes)
{
    // Bytes after the record stream are allowed; only a stream that would run past the end fails.
    return bytes.size() >= xzx::HEADER_SIZE && bytes[xzx::TYPE_AT] <= tape::CODE_FILE
           && xzx::FIRST_RECORD_AT + load_word(bytes.subspan(xzx::DATA_LENGTH_AT)) <= bytes.size();
}

void read_one_file(std::span<const std::uint8_t> bytes, container_kind kind, medium_files& list)
{
    medium_file file{};
    if (kind == KIND_PLUS3) {
        // Returning here leaves the list with a fault and no file added.
        if (bytes.size() < plus3::HEADER_SIZE)
            return set_medium_fault(list, "the file ends inside its +3 DOS header");
        file.type = "+3 DOS file";
        // a length below the header's own wraps, as the plain reading takes it
        file.length = plus3::stream_length(load_word(bytes.subspan(plus3::FILE_LENGTH_AT)));
        file.has_start = true;
        file.start = load_word(bytes.subspan(plus3::PARAM_1_AT));
        file.intact = sum_bytes(bytes.first(plus3::CHECKSUM_AT)) == bytes[plus3::CHECKSUM_AT];
        file.records = after(bytes, plus3::FIRST_RECORD_AT);
    } else {
        if (bytes.size() < xzx::HEADER_SIZE)
            return set_medium_fault(list, "the file ends inside its XZX header");
        // This replaces the whole struct, so the fields set by hand must follow it.
        file = file_of_tape_header(bytes.subspan(xzx::TYPE_AT));
        file.intact = true;  // an XZX file has no checksum
        file.records = after(bytes, xzx::FIRST_RECORD_AT);
    }
    // Set even where fewer bytes follow than length announces; holds_gens_source compares the two
    // itself.
    file.complete = true;
    add_medium_file(list, file);
}
