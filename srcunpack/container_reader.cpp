// Finds the record stream in its container and prints each record as a line of text.
// The reader trusts the container: it reads the length field and nothing else
// of the header to print the records, and never looks at line numbers. Only a
// plain TAP's two blocks are checked, once the records are printed.
#include "container_reader.h"

#include "choose_file.h"
#include "unpack_run.h"

#include "byte_io.h"
#include "bytes.h"
#include "containers.h"
#include "fail.h"
#include "system.h"
#include "record.h"
#include "shown_bytes.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <limits>

namespace srcunpack {

std::FILE* input_file;  // null once closed, so that nothing closes it twice
std::FILE* text_output = stdout;  // null once closed
std::uint32_t data_length;  // length of the record stream, as the container announces it

namespace {

input_blocks input;  // the file after the first word, a block at a time
// The input held in memory, where a file was read whole: the records of a
// file chosen on it, or the whole file, which a plain container's stream is
// then read from, its length field, records and blocks alike, and not from
// the file again. Nothing to refill.
bool input_held;
std::span<const std::uint8_t> held;

// A length field the file ends inside of announces the rest of the file.
constexpr std::uint32_t UNTIL_END_OF_FILE = std::numeric_limits<std::uint32_t>::max();

// Refills the buffer; false at the end of the file. A read error is not taken
// for the end of the file.
bool fill_input(const run_state& run)
{
    if (input_held)
        return false;
    if (input.fill(input_file))
        return true;
    if (std::ferror(input_file))
        fail("%s: can't read %s: %s\n", program_name, shown_typed(run.input.path), error_text(errno));
    return false;
}

bool input_left(const run_state& run) { return input.left() > 0 || fill_input(run); }

int read_input_byte(const run_state& run) { return input_left(run) ? *input.at++ : EOF; }

void seek_input(const run_state& run, std::size_t offset)
{
    if (input_held) {
        input.at = held.data() + std::min(offset, held.size());
        input.end = held.data() + held.size();
        return;
    }
    if (std::fseek(input_file, static_cast<long>(offset), SEEK_SET) != 0)
        fail("%s: can't seek in %s: %s\n", program_name, shown_typed(run.input.path),
             error_text(seek_error(input_file, errno)));
    input.clear();
}

// Whether the XOR of the block behind the length word at length_at, its flag
// and checksum byte included, is 0; a block too short to hold both fails. A
// block the file ends inside is a file cut short.
bool passes_checksum_at(run_state& run, std::size_t length_at)
{
    seek_input(run, length_at);
    const int low = read_input_byte(run);
    const int high = read_input_byte(run);
    if (low == EOF || high == EOF)
        fail_premature_end(run);
    const std::size_t length = static_cast<std::size_t>(low + 256 * high);
    std::uint8_t sum = 0;
    for (std::size_t left = length; left > 0;) {
        if (!input_left(run))
            fail_premature_end(run);
        const std::size_t part = std::min(left, input.left());
        sum = xor_bytes({input.at, part}, sum);
        input.at += part;
        left -= part;
    }
    return length >= 2 && sum == 0;
}

// Each block of a plain TAP by its own length word, the header block at
// offset 0 and the data block at 21, whatever the header announces; a
// failure is the warning of a tape's file #1.
void check_tap_blocks(run_state& run)
{
    const bool header_intact = passes_checksum_at(run, tap::HEADER_BLOCK_LENGTH_AT);
    if (passes_checksum_at(run, tap::DATA_BLOCK_LENGTH_AT) && header_intact)
        return;
    std::uint8_t name[tape::NAME_SIZE];
    seek_input(run, tap::NAME_AT);
    for (std::uint8_t& b : name) {
        const int c = read_input_byte(run);
        if (c == EOF)
            fail_premature_end(run);
        b = static_cast<std::uint8_t>(c);
    }
    defer_checksum_warning(run, 1, show_name(name).text);
}

[[noreturn]] void fail_to_open(const run_state& run, const char* path, int error)
{
    std::fprintf(stderr, "%s: can't open %s\n\n", program_name, shown_typed(path));
    fail_on_argument(run, path, error);
}

int next_input_byte(void*) { return read_byte(input_file); }

}  // namespace

// A directory opens as a stream on some systems; it is no file to read.
void open_input(const run_state& run, const char* path)
{
    if (const char* why = refuse_path(path))
        fail_at(path, "%s\n", why);
    std::FILE* const file = open_file(path, "rb");
    const int open_error = errno;
    read_file_from(file);
    if (input_file == nullptr)
        fail_to_open(run, path, open_error);
    const int c = read_byte(input_file);
    if (c == EOF && std::ferror(input_file) && errno == EISDIR)
        fail_to_open(run, path, EISDIR);
    if (c == EOF && std::ferror(input_file))
        fail("%s: can't read %s: %s\n", program_name, shown_typed(path), error_text(errno));
    if (c != EOF)
        std::ungetc(c, input_file);
    // the text would be appended to the file it is read from, without end
    const same_file same = is_open_as(input_file, STANDARD_OUTPUT);
    if (same == same_file::YES)
        fail("%s: won't print %s: standard output is that file\n", program_name, shown_typed(path));
    if (same == same_file::UNKNOWN)
        fail("%s: won't print %s: can't tell whether standard output is that file: %s\n", program_name, shown_typed(path),
             error_text(errno));
}

void close_input()
{
    if (input_file != nullptr)
        std::fclose(input_file);
    input_file = nullptr;
}

void fail_premature_end(run_state& run)
{
    if (run.line.form != run_form::EXTRACT)  // the medium's other files are still to be written
        close_input();
    report_deferred(run);
    fail("\npremature EOF, error");
}

void read_file_from(std::FILE* file)
{
    input_file = file;
    input.clear();
    input_held = false;
    held = {};
}

// The first word of the input, where a plain container's signature is, read
// from the stream as it comes: the file may be one that cannot be read again.
std::string_view read_first_word(const run_state& run)
{
    static char first_word[9];
    static_assert(sizeof first_word == plus3::SIGNATURE.size() + 1);
    if (::read_first_word(next_input_byte, nullptr, first_word) == 0 && std::ferror(input_file))
        fail("%s: can't read %s: %s\n", program_name, shown_typed(run.input.path), error_text(errno));
    return first_word;
}

void read_records_from(run_state& run, std::span<const std::uint8_t> records, bool cut_short)
{
    input.at = records.data();
    input.end = records.data() + records.size();
    input_held = true;
    run.input.records_cut_short = cut_short;
}

// Reads the 16-bit length field, the stream's length by its container's rule,
// and moves to the first record; from the file as it was read whole, if it was.
void open_stream(run_state& run, const stream_layout& layout)
{
    if (run.input.image != nullptr) {
        input_held = true;
        held = {run.input.image, run.input.image_size};
    }
    seek_input(run, layout.length_at);
    const int low = read_input_byte(run);
    const int high = read_input_byte(run);
    if (low == EOF || high == EOF)
        data_length = UNTIL_END_OF_FILE;
    else
        data_length = layout.stream_length(static_cast<unsigned>(low + 256 * high));
    seek_input(run, layout.first_record_at);
    run.input.checks_tap_blocks = layout.tap_blocks;
}

// Prints one record's text and a line feed; returns the bytes it took, the
// line number and the end byte included.
std::uint64_t decode_line(run_state& run)
{
    for (std::size_t i = 0; i < record::LINE_NUMBER_SIZE; ++i)
        if (read_input_byte(run) == EOF)
            fail_premature_end(run);
    std::uint64_t count = record::LINE_NUMBER_SIZE;  // a record may be longer than 4 GiB
    for (;;) {
        if (!input_left(run))
            fail_premature_end(run);
        const auto* end = static_cast<const std::uint8_t*>(
            std::memchr(input.at, record::END, input.left()));
        const std::size_t text = static_cast<std::size_t>((end ? end : input.end) - input.at);
        write_bytes(text_output, input.at, text);
        count += text;
        input.at += text;
        if (end != nullptr) {
            ++input.at;
            ++count;
            break;
        }
    }
    write_byte(text_output, '\n');
    return count;
}

// The records that lie whole in the buffer, as nearly all do, are printed in
// one tight loop, each with one memchr and one write (an empty one, the most
// frequent, with neither); a record across the buffer's end takes decode_line.
// Stops once the records have taken at least `wanted` bytes.
namespace {

std::uint64_t decode_lines(run_state& run, std::uint64_t wanted)
{
    std::uint64_t count = 0;
    const std::uint8_t* at = input.at;
    const std::uint8_t* const end = input.end;
    std::FILE* const out = text_output;
    while (count < wanted && static_cast<std::size_t>(end - at) > record::LINE_NUMBER_SIZE) {
        const std::uint8_t* text = at + record::LINE_NUMBER_SIZE;
        const auto* stop = *text == record::END
                               ? text
                               : static_cast<const std::uint8_t*>(std::memchr(text, record::END, static_cast<std::size_t>(end - text)));
        if (stop == nullptr)
            break;
        const std::size_t size = static_cast<std::size_t>(stop - text);
        if (size > 0)
            write_bytes(out, text, size);
        write_byte(out, '\n');
        at = stop + 1;
        count += record::size_of(size);
    }
    input.at = at;
    return count > 0 ? count : decode_line(run);
}

}  // namespace

// Tested before each record only: the record that crosses the announced
// length is printed whole, and nothing after it is printed. Then a plain TAP
// whose block the file ends inside, and a file whose data block the end of
// its tape cut off, are cut short all the same.
void print_records(run_state& run)
{
    for (std::uint64_t consumed = 0; consumed < data_length;) {
        consumed += decode_lines(run, data_length - consumed);
        check_text_output(run);
    }
    if (run.input.checks_tap_blocks)
        check_tap_blocks(run);
    if (run.input.records_cut_short)
        fail_premature_end(run);
}

void check_text_output(const run_state& run)
{
    if (!stream_failed(text_output))
        return;
    if (run.x.output_name != nullptr)
        fail("%s: can't write %s: %s\n", program_name, shown_typed(run.x.output_name), error_text(errno));
    fail("%s: can't write standard output: %s\n", program_name, error_text(standard_stream_error(STANDARD_OUTPUT, errno)));
}

}  // namespace srcunpack
