// Standard input, one line at a time, to source line records in the output file.
#include "srcpack.h"

#include "byte_io.h"
#include "bytes.h"
#include "fail.h"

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

// Reads one byte of input; a read error is not taken for the end of the input.
int read_input_byte()
{
    const int c = read_byte(text_input);
    if (c == EOF && std::ferror(text_input))
        fail("%s: can't read standard input: %s\n", progname, std::strerror(errno));
    return c;
}

}  // namespace

// Stores up to limit - 1 bytes of the next line, its line feed included if it
// fits. Carriage returns are dropped: kept, they would end the record early.
std::size_t read_text_line(std::size_t limit)
{
    std::size_t count = 0;
    line_was_cut = false;
    for (;;) {
        if (count == limit - 1) {
            line_was_cut = true;
            break;
        }
        const int c = read_input_byte();
        if (c == EOF)
            break;
        if (c == text::CR)
            continue;
        line_buffer[count++] = static_cast<std::uint8_t>(c);
        if (c == text::LF)
            break;
    }
    line_buffer[count] = 0;
    return count;
}

// Cleans the piece in line_buffer into a record in record_buffer: every run of
// blanks becomes one TAB and a comment is dropped, except inside double quotes.
std::size_t encode_line(unsigned number, std::size_t length)
{
    const std::size_t end = line_buffer[length - 1] == text::LF ? length - 1 : length;
    store_word(record_buffer, number);
    std::size_t size = record::LINE_NUMBER_SIZE;
    bool in_string = false;
    line_ends_in_comment = false;
    for (std::size_t i = 0; i < end;) {
        const std::uint8_t b = line_buffer[i];
        if (!in_string && is_blank(b)) {
            while (i < end && is_blank(line_buffer[i]))
                ++i;
            record_buffer[size++] = text::TAB;
            continue;
        }
        if (!in_string && b == text::SEMICOLON) {
            line_ends_in_comment = true;
            break;
        }
        if (b == text::QUOTE)
            in_string = !in_string;
        record_buffer[size++] = b;
        ++i;
    }
    record_buffer[size++] = record::END;
    return size;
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
    int c;
    do
        c = read_input_byte();
    while (c != EOF && c != text::LF);
}

}  // namespace srcpack
