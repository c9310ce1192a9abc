// Standard input, one line at a time, to source line records in the output file.
#include "srcpack.h"

#include "byte_io.h"
#include "bytes.h"
#include "fail.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>

namespace srcpack {

std::FILE* text_input = stdin;
std::FILE* echo_output = stderr;
std::uint8_t line_buffer[LINE_BUFFER_SIZE];    // the current piece of input, then a 0
std::uint8_t record_buffer[record::MAX_SIZE];  // the record encoded from it
bool line_was_cut;          // the reader stopped at its limit before a line feed
bool line_ends_in_comment;  // the encoder dropped a comment at the end of the piece

namespace {

constexpr bool is_blank(std::uint8_t b) { return b == text::SPACE || b == text::TAB; }

// The bytes that mean something to the encoder outside a string; one look-up
// passes every other byte.
constexpr auto IS_SPECIAL = [] {
    std::array<bool, 256> special{};
    for (std::uint8_t b : {text::SPACE, text::TAB, text::QUOTE, text::SEMICOLON})
        special[b] = true;
    return special;
}();

// What the room holds before fgets fills it; any byte but 0 would do.
constexpr std::uint8_t UNTOUCHED = 0xFF;

// Reads up to room - 1 bytes, up to and including a line feed, with fgets, which
// moves runs of bytes at a time; returns how many, 0 at the end of the input.
// fgets writes a 0 after them; as input may hold 0 bytes too, the room is
// filled beforehand, so that where the first 0 is not clearly the end, the
// last one is. A read error is not taken for the end of the input.
std::size_t read_run(std::uint8_t* into, std::size_t room)
{
    std::memset(into, UNTOUCHED, room);
    char* const chars = reinterpret_cast<char*>(into);
    if (std::fgets(chars, static_cast<int>(room), text_input) == nullptr) {
        if (std::ferror(text_input))
            fail("%s: can't read standard input: %s\n", progname, std::strerror(errno));
        return 0;
    }
    std::size_t count = std::strlen(chars);
    if (count + 1 < room && (count == 0 || into[count - 1] != text::LF)) {
        count = room - 1;
        while (into[count] != 0)
            --count;
    }
    return count;
}

}  // namespace

// Stores up to limit - 1 bytes of the next line, its line feed included if it
// fits. Carriage returns are dropped: kept, they would end the record early.
std::size_t read_text_line(std::size_t limit)
{
    std::size_t count = 0;
    line_was_cut = false;
    while (count < limit - 1) {
        std::uint8_t* const run = line_buffer + count;
        const std::size_t got = read_run(run, limit - count);
        if (got == 0)
            break;
        count = static_cast<std::size_t>(std::remove(run, run + got, text::CR) - line_buffer);
        if (count > 0 && line_buffer[count - 1] == text::LF) {
            line_buffer[count] = 0;
            return count;
        }
    }
    line_was_cut = count == limit - 1;
    line_buffer[count] = 0;
    return count;
}

// Cleans the piece in line_buffer into a record in record_buffer: every run of
// blanks becomes one TAB and a comment is dropped, except inside double quotes.
std::size_t encode_line(unsigned number, std::size_t length)
{
    const std::uint8_t* in = line_buffer;
    const std::uint8_t* const end = line_buffer + (line_buffer[length - 1] == text::LF ? length - 1 : length);
    store_word(record_buffer, number);
    std::uint8_t* out = record_buffer + record::LINE_NUMBER_SIZE;
    line_ends_in_comment = false;
    while (in < end) {
        const std::uint8_t b = *in++;
        if (!IS_SPECIAL[b]) {
            *out++ = b;
        } else if (b == text::QUOTE) {  // a string, kept as it is up to its closing quote or the end
            *out++ = b;
            while (in < end && (*out++ = *in++) != text::QUOTE) {
            }
        } else if (is_blank(b)) {
            while (in < end && is_blank(*in))
                ++in;
            *out++ = text::TAB;
        } else {
            line_ends_in_comment = true;  // a semicolon
            break;
        }
    }
    *out++ = record::END;
    return static_cast<std::size_t>(out - record_buffer);
}

// Appends the record to the output and echoes its text.
std::size_t write_record(std::size_t size)
{
    const std::span<const std::uint8_t> bytes(record_buffer, size);
    std::fwrite(bytes.data(), 1, size, output_file);
    data_xor = xor_bytes(bytes, data_xor);
    std::fwrite(bytes.data() + record::LINE_NUMBER_SIZE, 1, size - record::size_of(0), echo_output);
    write_byte(echo_output, '\n');
    return size;
}

// The rest of an over-long line cut inside a comment is comment too.
void skip_rest_of_line()
{
    std::uint8_t skipped[1024];
    for (;;) {
        const std::size_t got = read_run(skipped, sizeof skipped);
        if (got == 0 || skipped[got - 1] == text::LF)
            return;
    }
}

}  // namespace srcpack
