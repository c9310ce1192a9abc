// Standard input, cleaned a line at a time into source line records.
//
// Each input line is cleaned as it is read: every run of blanks becomes one
// TAB and a comment is dropped (with -c kept as it stands), except inside
// double quotes. A line ends at LF, CR LF or a lone CR, wherever it stands.
// The cleaned line is one record when it holds at most 79 bytes, else pieces
// of 79 bytes, each a record; a string or kept comment that straddles a cut
// goes on in the next piece. Nothing of a line is kept but the piece being
// filled, so a line of any length costs the same memory.
#include "srcpack.h"

#include "byte_io.h"
#include "bytes.h"
#include "fail.h"
#include "system.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <iterator>
#include <span>

namespace srcpack {

std::FILE* text_input = stdin;
std::FILE* echo_output = stderr;
bool keep_comments = false;
std::uint8_t record_buffer[record::MAX_SIZE];  // the record being encoded

namespace {

input_blocks input;  // standard input, a block at a time
bool at_input_start = true;  // no block read yet: the first may open with a byte order mark

// Where the next line feed and carriage return stand in the block, after
// input.at, or input.end when it holds none; not yet searched for while at or
// before input.at. Kept from one comment to the next, so that each byte is
// searched at most once for each, whichever line end the text uses.
const std::uint8_t* next_lf = input.buffer;
const std::uint8_t* next_cr = input.buffer;

// What the cleaner is in: code, a string, or a comment that is kept.
enum field_mode : std::uint8_t { IN_CODE, IN_STRING, IN_COMMENT };

// The cleaner's place in the current input line; it carries over from one
// piece of a long line to the next.
struct line_state {
    unsigned number = 1;   // the input line, counted from 1
    unsigned part = 0;     // its pieces handed out so far
    bool started = false;  // a byte of it has been read
    field_mode mode = IN_CODE;
    bool in_blanks = false;  // the run's TAB is written; further blanks are skipped
};
line_state line;
bool quoted_semicolon = false;  // the line's comment began at ';' between apostrophes

// What a byte means to the cleaner, in code, in a string and in a kept comment.
enum byte_role : std::uint8_t { PLAIN, BLANK, QUOTE, SEMICOLON, LINE_FEED, CARRIAGE_RETURN };
constexpr auto CODE_ROLES = [] {
    std::array<byte_role, 256> roles{};
    roles[text::SPACE] = roles[text::TAB] = BLANK;
    roles[text::QUOTE] = QUOTE;
    roles[text::SEMICOLON] = SEMICOLON;
    roles[text::LF] = LINE_FEED;
    roles[text::CR] = CARRIAGE_RETURN;
    return roles;
}();
constexpr auto STRING_ROLES = [] {
    std::array<byte_role, 256> roles{};
    roles[text::QUOTE] = QUOTE;
    roles[text::LF] = LINE_FEED;
    roles[text::CR] = CARRIAGE_RETURN;
    return roles;
}();
// a kept comment is copied as it stands, to the end of its line
constexpr auto COMMENT_ROLES = [] {
    std::array<byte_role, 256> roles{};
    roles[text::LF] = LINE_FEED;
    roles[text::CR] = CARRIAGE_RETURN;
    return roles;
}();
constexpr const std::array<byte_role, 256>* ROLES_IN[] = {&CODE_ROLES, &STRING_ROLES, &COMMENT_ROLES};

constexpr bool is_blank(std::uint8_t b) { return b == text::SPACE || b == text::TAB; }

enum class clean_end { line_ended, piece_full, input_ended };

bool starts_with(std::span<const std::uint8_t> mark)
{
    return input.left() >= mark.size() && std::equal(mark.begin(), mark.end(), input.at);
}

// Refills the buffer; false at the end of the input, else at least one byte is
// there. A read error is not taken for the end of the input.
bool fill_input()
{
    const bool filled = input.fill(text_input);
    next_lf = next_cr = input.at;
    if (!filled) {
        if (std::ferror(text_input))
            fail("%s: can't read standard input: %s\n", progname, error_text(standard_stream_error(STANDARD_INPUT, errno)));
        return false;
    }
    if (!at_input_start)
        return true;
    // fread fills the first block unless the input is shorter, so a mark is whole in it
    at_input_start = false;
    if (starts_with(text::UTF16_LE_MARK) || starts_with(text::UTF16_BE_MARK))
        fail("%s: standard input is UTF-16 text: save it as ASCII or UTF-8\n", progname);
    if (starts_with(text::UTF8_MARK))
        input.at += std::size(text::UTF8_MARK);
    return input.at < input.end || fill_input();
}

// The carriage return just read ends the line; a line feed right after it, in
// this block or the next, ends the same line.
void skip_line_feed_after_cr()
{
    if ((input.at < input.end || fill_input()) && *input.at == text::LF)
        ++input.at;
}

const std::uint8_t* find_in_block(std::uint8_t b)
{
    const void* found = std::memchr(input.at, b, input.left());
    return found ? static_cast<const std::uint8_t*>(found) : input.end;
}

// Drops the rest of a comment, in as many blocks as it takes: to the end of its
// line, or of the input. A comment is dropped whole once it begins, so the
// cleaner's loop carries no comment state from one byte to the next.
clean_end skip_comment()
{
    for (;;) {
        if (input.at == input.end && !fill_input())
            return clean_end::input_ended;
        if (next_lf <= input.at)
            next_lf = find_in_block(text::LF);
        if (next_cr <= input.at)
            next_cr = find_in_block(text::CR);
        const std::uint8_t* const line_end = std::min(next_lf, next_cr);
        if (line_end != input.end) {
            input.at = line_end + 1;
            if (*line_end == text::CR)
                skip_line_feed_after_cr();
            return clean_end::line_ended;
        }
        input.at = input.end;
    }
}

// Whether the semicolon just read has an apostrophe right before it, as the
// last byte of the piece, and right after it: LD A,';' of other assemblers.
bool is_quoted_semicolon(const std::uint8_t* piece_start, const std::uint8_t* out)
{
    return out != piece_start && out[-1] == text::APOSTROPHE && (input.at < input.end || fill_input())
           && *input.at == text::APOSTROPHE;
}

// Cleans input bytes into the piece from out until the line ends, the input
// ends, or a cleaned byte finds the piece full; that byte stays unread and
// begins the next piece. The state is worked on in locals and stored back at
// the end, so that the loop keeps it in registers.
clean_end clean_into(std::uint8_t*& piece_end, std::uint8_t* const full)
{
    std::uint8_t* out = piece_end;
    line_state now = line;
    clean_end end;
    for (;;) {
        if (input.at == input.end && !fill_input()) {
            end = clean_end::input_ended;
            break;
        }
        const std::uint8_t b = *input.at;
        const byte_role role = (*ROLES_IN[now.mode])[b];
        if (role == LINE_FEED) {
            ++input.at;
            end = clean_end::line_ended;
            break;
        }
        if (role == CARRIAGE_RETURN) {
            ++input.at;
            skip_line_feed_after_cr();
            end = clean_end::line_ended;
            break;
        }
        now.started = true;
        if (role == SEMICOLON && !keep_comments) {
            ++input.at;
            quoted_semicolon = is_quoted_semicolon(piece_end, out);
            end = skip_comment();
            break;
        }
        if (role == BLANK) {
            if (!now.in_blanks) {
                if (out == full) {
                    end = clean_end::piece_full;
                    break;
                }
                *out++ = text::TAB;
                now.in_blanks = true;
            }
            const std::uint8_t* at = input.at + 1;
            while (at < input.end && is_blank(*at))
                ++at;
            input.at = at;
            continue;
        }
        if (out == full) {
            end = clean_end::piece_full;
            break;
        }
        if (role == QUOTE)
            now.mode = now.mode == IN_STRING ? IN_CODE : IN_STRING;
        if (role == SEMICOLON)
            now.mode = IN_COMMENT;
        now.in_blanks = false;
        // this byte and the plain bytes after it, as far as the piece has room
        const auto& roles = *ROLES_IN[now.mode];
        const std::uint8_t* at = input.at;
        const std::uint8_t* const stop = at + std::min(input.left(), static_cast<std::size_t>(full - out));
        *out++ = *at++;
        while (at < stop && roles[*at] == PLAIN)
            *out++ = *at++;
        input.at = at;
    }
    line = now;
    piece_end = out;
    return end;
}

}  // namespace

void read_text_from(std::FILE* file)
{
    text_input = file;
    input.clear();
    at_input_start = true;
    next_lf = next_cr = input.at;
    line = {};
    quoted_semicolon = false;
}

// Encodes the next piece of input as record number into record_buffer.
piece encode_piece(unsigned number)
{
    store_word(record_buffer, number);
    std::uint8_t* out = record_buffer + record::LINE_NUMBER_SIZE;
    const clean_end end = clean_into(out, out + record::MAX_TEXT_SIZE);
    if (end == clean_end::input_ended && !line.started)
        return {0, line.number, line.part, false};
    *out++ = record::END;
    const piece p{static_cast<std::size_t>(out - record_buffer), line.number, line.part, quoted_semicolon};
    if (end == clean_end::piece_full) {
        ++line.part;
    } else {
        line = {.number = line.number + 1};
        quoted_semicolon = false;
    }
    return p;
}

// Appends the record to the output and echoes its text.
std::size_t write_record(std::size_t size)
{
    append_to_stream(std::span(record_buffer, size));
    if (echo_output == nullptr)
        return size;
    if (size > record::size_of(0))
        write_bytes(echo_output, record_buffer + record::LINE_NUMBER_SIZE, size - record::size_of(0));
    write_byte(echo_output, '\n');
    return size;
}

}  // namespace srcpack
