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

input_blocks input;  // standard input, a block at a time

// Refills the buffer; false at the end of the input. A read error is not taken
// for the end of the input.
bool fill_input()
{
    if (input.fill(text_input))
        return true;
    if (std::ferror(text_input))
        fail("%s: can't read standard input: %s\n", progname, std::strerror(errno));
    return false;
}

// Copies the bytes less their carriage returns; returns the end of the copy.
std::uint8_t* copy_without_cr(const std::uint8_t* from, const std::uint8_t* end, std::uint8_t* to)
{
    for (;;) {
        const auto* cr = static_cast<const std::uint8_t*>(std::memchr(from, text::CR, static_cast<std::size_t>(end - from)));
        to = std::copy(from, cr ? cr : end, to);
        if (cr == nullptr)
            return to;
        from = cr + 1;
    }
}

}  // namespace

void read_text_from(std::FILE* file)
{
    text_input = file;
    input.clear();
}

// Stores up to limit - 1 bytes of the next line, its line feed included if it
// fits. Carriage returns are dropped: kept, they would end the record early.
std::size_t read_text_line(std::size_t limit)
{
    std::uint8_t* out = line_buffer;
    std::uint8_t* const full = line_buffer + limit - 1;
    bool line_ended = false;
    while (!line_ended && out < full && (input.left() > 0 || fill_input())) {
        auto n = std::min(full - out, input.end - input.at);
        if (const void* lf = std::memchr(input.at, text::LF, static_cast<std::size_t>(n))) {
            n = static_cast<const std::uint8_t*>(lf) + 1 - input.at;
            line_ended = true;
        }
        out = copy_without_cr(input.at, input.at + n, out);
        input.at += n;
    }
    line_was_cut = !line_ended && out == full;
    *out = 0;
    return static_cast<std::size_t>(out - line_buffer);
}

// Cleans the piece in line_buffer into a record in record_buffer: every run of
// blanks becomes one TAB and a comment is dropped, except inside double quotes.
// A semicolon stands guard after the text while the piece is cleaned, so that
// the loops over ordinary bytes and blanks need no test for the end.
std::size_t encode_line(unsigned number, std::size_t length)
{
    std::uint8_t* const end = line_buffer + (line_buffer[length - 1] == text::LF ? length - 1 : length);
    const std::uint8_t kept = *end;
    *end = text::SEMICOLON;
    const std::uint8_t* in = line_buffer;
    store_word(record_buffer, number);
    std::uint8_t* out = record_buffer + record::LINE_NUMBER_SIZE;
    for (;;) {
        std::uint8_t b = *in++;
        while (!IS_SPECIAL[b]) {
            *out++ = b;
            b = *in++;
        }
        if (b == text::QUOTE) {  // a string, kept as it is up to its closing quote or the end
            *out++ = b;
            while (in < end && (*out++ = *in++) != text::QUOTE) {
            }
        } else if (is_blank(b)) {
            while (is_blank(*in))
                ++in;
            *out++ = text::TAB;
        } else {  // a semicolon: a comment, or the guard
            line_ends_in_comment = in <= end;
            break;
        }
    }
    *end = kept;
    *out++ = record::END;
    return static_cast<std::size_t>(out - record_buffer);
}

// Appends the record to the output and echoes its text.
std::size_t write_record(std::size_t size)
{
    append_to_stream(std::span(record_buffer, size));
    std::fwrite(record_buffer + record::LINE_NUMBER_SIZE, 1, size - record::size_of(0), echo_output);
    write_byte(echo_output, '\n');
    return size;
}

// The rest of an over-long line cut inside a comment is comment too.
void skip_rest_of_line()
{
    do {
        const void* lf = std::memchr(input.at, text::LF, input.left());
        if (lf != nullptr) {
            input.at = static_cast<const std::uint8_t*>(lf) + 1;
            return;
        }
    } while (fill_input());
}

}  // namespace srcpack
