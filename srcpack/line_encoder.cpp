// Standard input, cleaned a line at a time into source line records.
//
// Each input line is cleaned as it is read: every run of blanks becomes one
// TAB and a comment is dropped (with -c kept as it stands), except inside
// double quotes. A line ends at LF, CR LF or a lone CR, wherever it stands.
// The cleaned line is one record when it holds at most 79 bytes. A longer one
// that is a DEFB or DEFW list, or a DEFM of one plain string, is split into
// statements of at most 79 bytes each that assemble to the bytes of the line;
// any other is cut into pieces of 79 bytes, each a record, and a string or
// kept comment that straddles a cut goes on in the next piece. Only a line
// that may be split is held whole, and only as far as a container could hold
// it; beyond that nothing of a line is kept but the piece being filled, so a
// line of any length costs the same memory.
#include "line_encoder.h"

#include "byte_io.h"
#include "container_writer.h"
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
            fail("%s: can't read standard input: %s\n", program_name, error_text(standard_stream_error(STANDARD_INPUT, errno)));
        return false;
    }
    if (!at_input_start)
        return true;
    // fread fills the first block unless the input is shorter, so a mark is whole in it
    at_input_start = false;
    if (starts_with(text::UTF16_LE_MARK) || starts_with(text::UTF16_BE_MARK))
        fail("%s: standard input is UTF-16 text: save it as ASCII or UTF-8\n", program_name);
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
// cleaner's loop carries no comment state from one byte to the next. The
// block's bounds are worked on in locals, as memchr may change any memory.
[[gnu::always_inline]] inline clean_end skip_comment()
{
    for (;;) {
        const std::uint8_t* const at = input.at;
        if (at == input.end) {
            if (!fill_input())
                return clean_end::input_ended;
            continue;
        }
        const std::uint8_t* lf = next_lf;
        if (lf <= at)
            next_lf = lf = find_in_block(text::LF);
        const std::uint8_t* cr = next_cr;
        if (cr <= at)
            next_cr = cr = find_in_block(text::CR);
        if (lf < cr) {  // so a line feed is there: the commonest line end comes first
            input.at = lf + 1;
            return clean_end::line_ended;
        }
        if (cr == input.end) {
            input.at = input.end;
            continue;
        }
        input.at = cr + 1;
        skip_line_feed_after_cr();
        return clean_end::line_ended;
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
// KEEP_COMMENTS (-c) is a parameter of the template, so that the loop of
// each tests nothing for it.
template <bool KEEP_COMMENTS>
[[gnu::always_inline]] inline clean_end clean_into(std::uint8_t*& piece_end, std::uint8_t* const full)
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
        if (role == SEMICOLON && !KEEP_COMMENTS) {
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

constexpr std::uint8_t COMMA = 0x2C;
constexpr std::size_t TEXT_SIZE = record::MAX_TEXT_SIZE;
constexpr std::size_t DIRECTIVE_SIZE = 4;  // DEFB, DEFW, DEFM

// A line that may be split is held whole, up to a length that no container
// can hold; that is a whole number of records, so that a line longer still is
// cut where it would be cut as it comes.
constexpr std::size_t LONG_LINE_SIZE = 830 * TEXT_SIZE;
static_assert(LONG_LINE_SIZE > 0xFFFF, "a line of any length a container holds is held whole");
std::uint8_t long_line[LONG_LINE_SIZE];

// What is done with the line held in long_line.
enum class held_as : std::uint8_t { none, split, cut };

// The held line and how far it is handed out, a record at a time. Its
// statements' items stand in long_line from the first record's own bytes
// (label, TAB, directive, TAB, and a string's opening quote) to items_end.
struct held_line {
    held_as as = held_as::none;
    bool ended = false;          // the line ends with it; else it goes on in the input
    bool string = false;         // DEFM: the items are the string's bytes, not a list's
    std::size_t size = 0;        // its cleaned bytes
    std::size_t next = 0;        // split: the next statement's first item; cut: the next byte
    std::size_t items_end = 0;   // the end of the list, or the string's closing quote
    std::size_t cut_from = 0;    // cut: where the bytes that are cut begin
    std::size_t prefix_size = 0;
    // a further statement's bytes before its items: TAB, the directive as typed, TAB, a string's quote
    std::uint8_t prefix[DIRECTIVE_SIZE + 3] = {};
    std::uint16_t statements = 0;
};
held_line held;

// Where the operands of a DEFB, DEFW or DEFM statement begin in the cleaned
// text, or 0 for any other line. GENS takes the first field for a label, so
// the directive, in any case, is the second field; a label that holds a
// quote is left alone, as a TAB after it could be a string's.
std::size_t operands_of(const std::uint8_t* text, std::size_t size, bool& string)
{
    std::size_t at = 0;
    while (at < size && text[at] != text::TAB) {
        if (text[at] == text::QUOTE)
            return 0;
        ++at;
    }
    if (at + DIRECTIVE_SIZE + 1 >= size || text[at + DIRECTIVE_SIZE + 1] != text::TAB)
        return 0;
    const std::uint8_t* const d = text + at + 1;
    constexpr int LOWER = 0x20;  // an ASCII letter or'd with it is lower case
    if ((d[0] | LOWER) != 'd' || (d[1] | LOWER) != 'e' || (d[2] | LOWER) != 'f')
        return 0;
    const int last = d[3] | LOWER;
    if (last != 'b' && last != 'w' && last != 'm')
        return 0;
    string = last == 'm';
    return at + DIRECTIVE_SIZE + 2;
}

// The end of the DEFB or DEFW list that begins at the held line's byte at: a
// blank or ';' outside quotes and apostrophes, or the end of the line; 0 for
// a list that has an empty item or leaves a quote or apostrophe open, which
// is left as it stands.
std::size_t end_of_list(std::size_t at)
{
    bool in_quote = false, in_apostrophe = false, empty = true;
    for (; at < held.size; ++at) {
        const std::uint8_t b = long_line[at];
        if (in_quote) {
            in_quote = b != text::QUOTE;
        } else if (in_apostrophe) {
            in_apostrophe = b != text::APOSTROPHE;
        } else if (b == COMMA) {
            if (empty)
                return 0;
            empty = true;
        } else if (is_blank(b) || b == text::SEMICOLON) {
            break;
        } else {
            in_quote = b == text::QUOTE;
            in_apostrophe = b == text::APOSTROPHE;
            empty = false;
        }
    }
    return in_quote || in_apostrophe || empty ? 0 : at;
}

// A statement of a split line.
struct statement {
    std::size_t items_end;  // where its items end in the held line
    std::size_t next;       // where the next statement's items begin
    bool last;              // it ends with the rest of the line
    bool fits;              // in one record; else the last is cut as any line
};

// The statement whose items begin at the held line's byte from, after
// prefix bytes of its own: the rest of the line if it fits, else as many
// items as fit, though never the last one, which goes with the rest of the
// line (a kept comment, a TAB left by a dropped one). A list is parted at a
// comma outside quotes and apostrophes, which is dropped; a string anywhere,
// closed there and opened again. False when an item is longer than a record.
bool next_statement(std::size_t from, std::size_t prefix, statement& s)
{
    if (prefix + held.size - from <= TEXT_SIZE) {
        s = {held.size, held.size, true, true};
        return true;
    }
    const std::size_t closing = held.string ? 1 : 0;  // the quote that closes the string at the cut
    if (prefix + closing >= TEXT_SIZE)
        return false;
    const std::size_t room = TEXT_SIZE - prefix - closing;
    if (held.string) {
        const std::size_t left = held.items_end - from;
        const std::size_t taken = std::min(room, left - 1);
        s = left <= 1 ? statement{held.size, held.size, true, false} : statement{from + taken, from + taken, false, true};
        return true;
    }
    std::size_t comma = 0;
    bool in_quote = false, in_apostrophe = false;
    const std::size_t stop = std::min(held.items_end, from + room + 1);
    for (std::size_t at = from; at < stop; ++at) {
        const std::uint8_t b = long_line[at];
        if (in_quote)
            in_quote = b != text::QUOTE;
        else if (in_apostrophe)
            in_apostrophe = b != text::APOSTROPHE;
        else if (b == COMMA)
            comma = at;
        else {
            in_quote = b == text::QUOTE;
            in_apostrophe = b == text::APOSTROPHE;
        }
    }
    if (comma != 0)
        s = {comma, comma + 1, false, true};
    else if (stop == held.items_end)  // one item left, too long with the rest of the line
        s = {held.size, held.size, true, false};
    else
        return false;
    return true;
}

// Whether the whole held line can be split into two statements or more; if
// so, sets the split up.
bool plan_split()
{
    bool string = false;
    const std::size_t operands = operands_of(long_line, held.size, string);
    if (operands == 0)
        return false;
    std::size_t first_item = operands;
    std::size_t items_end = 0;
    if (string) {
        // one string in double quotes, then the end of the operand field
        if (operands == held.size || long_line[operands] != text::QUOTE)
            return false;
        first_item = operands + 1;
        const void* const closing = std::memchr(long_line + first_item, text::QUOTE, held.size - first_item);
        if (closing == nullptr)
            return false;
        items_end = static_cast<std::size_t>(static_cast<const std::uint8_t*>(closing) - long_line);
        const std::size_t after = items_end + 1;
        if (after < held.size && !is_blank(long_line[after]) && long_line[after] != text::SEMICOLON)
            return false;
    } else {
        items_end = end_of_list(operands);
        if (items_end == 0)
            return false;
    }
    held.string = string;
    held.items_end = items_end;
    held.prefix[0] = text::TAB;
    std::memcpy(held.prefix + 1, long_line + operands - DIRECTIVE_SIZE - 1, DIRECTIVE_SIZE);
    held.prefix[DIRECTIVE_SIZE + 1] = text::TAB;
    held.prefix[DIRECTIVE_SIZE + 2] = text::QUOTE;
    held.prefix_size = DIRECTIVE_SIZE + (string ? 3 : 2);
    unsigned statements = 0;
    statement s{};
    for (std::size_t from = first_item, prefix = first_item;; prefix = held.prefix_size) {
        if (!next_statement(from, prefix, s))
            return false;
        ++statements;
        if (s.last)
            break;
        from = s.next;
    }
    if (statements < 2)
        return false;
    static_assert(LONG_LINE_SIZE / 2 <= 0xFFFF, "each statement takes an item and its comma");
    held.statements = static_cast<std::uint16_t>(statements);
    held.next = first_item;
    return true;
}

// The line has filled its first record: one that may be split is held whole,
// as far as long_line goes, and split if it can be, else cut.
template <bool KEEP_COMMENTS>
void hold_long_line()
{
    std::memcpy(long_line, record_buffer + record::LINE_NUMBER_SIZE, TEXT_SIZE);
    std::uint8_t* out = long_line + TEXT_SIZE;
    const clean_end end = clean_into<KEEP_COMMENTS>(out, long_line + LONG_LINE_SIZE);
    held.size = static_cast<std::size_t>(out - long_line);
    held.ended = end != clean_end::piece_full;
    held.next = held.cut_from = 0;
    held.as = held.ended && plan_split() ? held_as::split : held_as::cut;
}

// The held line's next record, into record_buffer after its line number.
piece hand_out_held()
{
    std::uint8_t* const text = record_buffer + record::LINE_NUMBER_SIZE;
    std::size_t size = 0;
    piece p{0, line.number, line.part, 0, false, false};
    bool done = false;
    if (held.as == held_as::split) {
        if (line.part == 1)
            p.statements = held.statements;
        const std::size_t from = held.next;
        const bool first = line.part == 0;
        const std::size_t prefix = first ? from : held.prefix_size;
        statement s{};
        next_statement(from, prefix, s);  // planned: it is there
        if (s.fits) {
            std::memcpy(text, first ? long_line : held.prefix, prefix);
            std::memcpy(text + prefix, long_line + from, s.items_end - from);
            size = prefix + s.items_end - from;
            if (held.string && !s.last)
                text[size++] = text::QUOTE;
            held.next = s.next;
            done = s.last;
        } else {
            // the last statement, cut as any line: its prefix goes in front of its bytes
            held.next = held.cut_from = from - prefix;
            std::memcpy(long_line + held.next, held.prefix, prefix);
            held.as = held_as::cut;
        }
    }
    if (held.as == held_as::cut) {
        const std::size_t start = held.next;
        size = std::min(TEXT_SIZE, held.size - start);
        std::memcpy(text, long_line + start, size);
        held.next += size;
        p.cut = start == held.cut_from + TEXT_SIZE;
        if (held.next == held.size) {
            done = held.ended;
            if (!held.ended)  // longer than long_line: the rest is cut as it comes
                held.as = held_as::none;
        }
    }
    text[size] = record::END;
    p.size = static_cast<unsigned>(record::size_of(size));
    if (done) {
        held.as = held_as::none;
        p.quoted_semicolon = quoted_semicolon;
        line = {.number = line.number + 1};
        quoted_semicolon = false;
    } else {
        ++line.part;
    }
    return p;
}

// A line that is only a comment, as common as any: dropped in one go, with
// none of the cleaner's state to take up and put back.
[[gnu::noinline]] piece encode_comment_line()
{
    ++input.at;
    skip_comment();  // the line is done whether it ends at a line end or with the input
    record_buffer[record::LINE_NUMBER_SIZE] = record::END;
    return {record::size_of(0), line.number++, 0, 0, false, false};
}

// Cleans the next piece of input into record_buffer after its line number.
// Kept apart from encode_comment_line, so that neither line costs the other's
// setting up.
template <bool KEEP_COMMENTS>
[[gnu::noinline]] piece encode_text()
{
    if (held.as != held_as::none)
        return hand_out_held();
    std::uint8_t* out = record_buffer + record::LINE_NUMBER_SIZE;
    const clean_end end = clean_into<KEEP_COMMENTS>(out, out + record::MAX_TEXT_SIZE);
    if (end == clean_end::input_ended && !line.started)
        return {0, line.number, line.part, 0, false, false};
    bool string = false;
    if (end == clean_end::piece_full && line.part == 0
        && operands_of(record_buffer + record::LINE_NUMBER_SIZE, record::MAX_TEXT_SIZE, string) != 0) {
        hold_long_line<KEEP_COMMENTS>();
        return hand_out_held();
    }
    *out++ = record::END;
    const piece p{static_cast<unsigned>(out - record_buffer), line.number, line.part, 0, quoted_semicolon, line.part == 1};
    if (end == clean_end::piece_full) {
        ++line.part;
    } else {
        line = {.number = line.number + 1};
        quoted_semicolon = false;
    }
    return p;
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
    held = {};
}

// Encodes the next piece of input as record number into record_buffer.
piece encode_piece(unsigned number, bool keep_comments)
{
    store_word(record_buffer, number);
    if (!line.started && !keep_comments && input.at < input.end && *input.at == text::SEMICOLON)
        return encode_comment_line();
    return keep_comments ? encode_text<true>() : encode_text<false>();
}

}  // namespace srcpack
