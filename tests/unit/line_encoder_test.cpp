// Cleaning input lines into source line records.
#include "line_encoder.h"

#include "byte_io.h"
#include "fail.h"
#include "scratch.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

namespace {

// Feeds text to the srcpack line encoder through a temporary stream and compares the records it
// returns with expected pieces. encode_all drives the encoder: it points the reader at the stream,
// pulls records until one of size 0, strips each record's frame and collects the rest as
// encoded_piece values. The table-driven tests build their inputs and expectations from small
// string helpers and compare whole vectors, so a missing, extra or reordered record fails too. The
// encoder's input stream and record_buffer are global state, so the stream must be set before
// encoding and put back to stdin afterwards.
struct encoded_piece {
    std::string text;  // between line number and 0x0D
    unsigned line;
    unsigned part;
    bool warned = false;  // the line's ';' warning comes with this piece
    // Compares all four fields, so a case that leaves warned out also asserts that no warning came
    // with that piece.
    bool operator==(const encoded_piece&) const = default;
};

// GoogleTest finds this by argument-dependent lookup when a comparison fails, so it has to stay in
// the namespace of encoded_piece. The text goes through hex because pieces hold TABs, zero bytes
// and bytes above 0x7F that would not show when printed raw.
void PrintTo(const encoded_piece& p, std::ostream* os)
{
    *os << "{" << hex(p.text) << "line " << p.line << " part " << p.part << (p.warned ? " warned" : "") << "}";
}

// Encodes the whole input, records numbered from 1, and checks each record's frame.
std::vector<encoded_piece> encode_all(const std::string& input, bool keep_comments = false)
{
    // Holds the input as raw bytes; fwrite with an explicit size keeps embedded zeros, which the
    // UTF-16 and pass-through cases contain.
    std::FILE* in = temporary_stream();
    std::fwrite(input.data(), 1, input.size(), in);
    // Needed twice over: C requires a reposition between writing and reading the same stream, and
    // the encoder has to start at the first byte.
    std::rewind(in);
    srcpack::read_text_from(in);
    std::vector<encoded_piece> pieces;
    // This counts records, not input lines: a 200-byte line takes numbers 1, 2 and 3 while p.line
    // stays 1 and p.part runs 0, 1, 2.
    for (unsigned number = 1;; ++number) {
        const srcpack::piece p = srcpack::encode_piece(number, keep_comments);
        // Size 0 means the end of the input. An empty line cannot be mistaken for it, since its
        // record still has three bytes: the number and 0x0D.
        if (p.size == 0)
            break;
        // Copied out before the next encode_piece call, because every record is delivered in the
        // same global buffer. The explicit size matters, as the record may contain zero bytes.
        const std::string record(reinterpret_cast<const char*>(srcpack::record_buffer), p.size);
        // The braced list makes a string of exactly two bytes, so the zero high byte of numbers
        // below 256 is compared as well: record 1 must begin 01 00.
        EXPECT_EQ(record.substr(0, 2), std::string({static_cast<char>(number & 0xFF), static_cast<char>(number >> 8)}));
        EXPECT_EQ(record.back(), '\r');
        // Drops the two number bytes in front and the 0x0D behind: the record of RET is 6 bytes,
        // and substr(2, 3) leaves the text. This relies on a record never being shorter than 3
        // bytes.
        pieces.push_back({record.substr(2, p.size - 3), p.line, p.part, p.quoted_semicolon});
    }
    std::fclose(in);
    // Takes the encoder off the stream just closed; otherwise its global input would still refer
    // to a dead FILE.
    srcpack::read_text_from(stdin);
    return pieces;
}

// A run of blanks outside quotes becomes one TAB, and a comment goes while the TAB before it
// stays: "LD A,1   ; x" ends as "LD", TAB, "A,1", TAB. A line that is nothing but a comment still
// yields a record with empty text, which keeps the line count in step with the input.
TEST(EncodePiece, CleansTheLineIntoFields)
{
    struct cleaning_case {
        const char* what;
        std::string in;
        std::string text;
    } const cases[] = {
        {"label, instruction, operands, comment", "LOOP    LD A,1   ; x\n", "LOOP\tLD\tA,1\t"},
        {"comment only", ";only\n", ""},
        {"leading blanks", "  NOP\n", "\tNOP"},
        {"blanks only", " \t  \n", "\t"},
        {"empty line", "\n", ""},
        {"TABs and spaces mixed", "A\t \tB\n", "A\tB"},
        {"quoted blanks and semicolon kept", "  DEFM  \"a  ;\tb\" ; c\n", "\tDEFM\t\"a  ;\tb\"\t"},
        {"unclosed quote protects to the end", "DEFM \"a ; b\n", "DEFM\t\"a ; b"},
        {"last line without line feed", "RET", "RET"},
        {"other bytes pass through", std::string("\x00\x80\xFF\n", 4), std::string("\x00\x80\xFF", 3)},
    };
    for (const cleaning_case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(encode_all(c.in), (std::vector<encoded_piece>{{c.text, 1, 0}}));
    }
}

// A line is cut after it is cleaned, and only when the cleaned line is longer than 79 bytes.
TEST(EncodePiece, CutsTheCleanedLineInto79BytePieces)
{
    // One byte below the limit and exactly on it, so a single added TAB or character decides
    // between one record and two.
    const std::string x78(78, 'x'), x79(79, 'x');
    struct cut_case {
        const char* what;
        std::string in;
        std::vector<encoded_piece> pieces;
    } const cases[] = {
        {"blanks collapse before the cut", "x:" + std::string(76, ' ') + "LD A,1\n", {{"x:\tLD\tA,1", 1, 0}}},
        {"exactly 79 bytes: one record", x79 + "\n", {{x79, 1, 0}}},
        {"79 bytes and a comment: one record", x78 + " ;" + std::string(300, 'c') + "\nB\n", {{x78 + "\t", 1, 0}, {"B", 2, 0}}},
        {"CR LF after 79 bytes: one record", x79 + "\r\n", {{x79, 1, 0}}},
        {"a lone CR after 79 bytes ends the line", x79 + "\rB", {{x79, 1, 0}, {"B", 2, 0}}},
        {"100 bytes: 79 and 21", std::string(100, 'y') + "\n", {{std::string(79, 'y'), 1, 0}, {std::string(21, 'y'), 1, 1}}},
        {"200 bytes: three pieces", std::string(200, 'z'), {{std::string(79, 'z'), 1, 0}, {std::string(79, 'z'), 1, 1}, {std::string(42, 'z'), 1, 2}}},
        {"a trailing TAB left by a comment is cut off too", x79 + " ;c\n", {{x79, 1, 0}, {"\t", 1, 1}}},
        {"a blank run at the cut is one TAB in the next piece", x79 + "   y\n", {{x79, 1, 0}, {"\ty", 1, 1}}},
        {"a string goes on in the next piece", "DEFM \"" + std::string(80, ' ') + ";\" ;c\n",
         {{"DEFM\t\"" + std::string(73, ' '), 1, 0}, {std::string(7, ' ') + ";\"\t", 1, 1}}},
        {"line numbers count input lines", "A\n" + std::string(80, 'b') + "\nC\n",
         {{"A", 1, 0}, {std::string(79, 'b'), 2, 0}, {"b", 2, 1}, {"C", 3, 0}}},
    };
    for (const cut_case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(encode_all(c.in), c.pieces);
    }
}

// "first,first+1,...,last", a list of numbers as data tables hold them.
std::string numbers(int first, int last)
{
    std::string list;
    // The comma goes before every number but the first, so numbers(1, 3) gives "1,2,3" and a first
    // above last gives an empty string.
    for (int n = first; n <= last; ++n)
        list += (n == first ? "" : ",") + std::to_string(n);
    return list;
}

// The records of a cleaned line cut into 79-byte pieces, as input line 1.
std::vector<encoded_piece> cut(const std::string& cleaned)
{
    std::vector<encoded_piece> pieces;
    // The offset gives the part number: 0, 79 and 158 become parts 0, 1 and 2. An empty string
    // gives no pieces at all, unlike an empty input line, which the encoder turns into one empty
    // record.
    for (std::size_t at = 0; at < cleaned.size(); at += 79)
        pieces.push_back({cleaned.substr(at, 79), 1, static_cast<unsigned>(at / 79)});
    return pieces;
}

// A long DEFB or DEFW list, or DEFM of one plain string, is split into
// statements that GENS assembles to the bytes of the line; any other long line
// is cut as above.
TEST(EncodePiece, SplitsLongDataStatementsAndCutsOtherLongLines)
{
    const std::string x100(100, 'x'), c80(80, 'c');
    // 76 bytes with the directive: a comma between apostrophes or quotes after them is the last within 79
    std::string ones = "11";
    // Makes 2 + 34 × 2 = 70 bytes, 76 after TAB, DEFB, TAB. In the quoting cases byte 77 is then
    // the separating comma, 78 the opening mark and 79 the comma inside it, so choosing simply the
    // last comma that fits would break the item.
    for (int i = 0; i < 34; ++i)
        ones += ",1";
    struct split_case {
        const char* what;
        std::string in;
        // A comment or its leftover TAB must fit with the last statement. With 1 to 27 and 9 the
        // statement is exactly 79 bytes, so the TAB pushes 9 into a statement of its own. If the
        // comment is too long even beside a single item, that last statement is cut plainly at 79
        // bytes.
        std::vector<encoded_piece> pieces;
        bool keep_comments = false;
    } const cases[] = {
        {"DEFB with a label", "TABLE: DEFB " + numbers(1, 32) + "\nB\n",
         {{"TABLE:\tDEFB\t" + numbers(1, 25), 1, 0}, {"\tDEFB\t" + numbers(26, 32), 1, 1}, {"B", 2, 0}}},
        {"DEFW in three statements, the dropped comment's TAB with the last", "  DEFW " + numbers(1000, 1030) + "  ; words\n",
         {{"\tDEFW\t" + numbers(1000, 1013), 1, 0}, {"\tDEFW\t" + numbers(1014, 1027), 1, 1}, {"\tDEFW\t" + numbers(1028, 1030) + "\t", 1, 2}}},
        {"lower case, repeated as typed", "\tdefb " + numbers(1, 32) + "\n",
         {{"\tdefb\t" + numbers(1, 27), 1, 0}, {"\tdefb\t" + numbers(28, 32), 1, 1}}},
        {"mixed case", "T DefW " + numbers(1, 40) + "\n",
         {{"T\tDefW\t" + numbers(1, 27), 1, 0}, {"\tDefW\t" + numbers(28, 40), 1, 1}}},
        {"never at a comma between apostrophes", "\tDEFB " + ones + ",',',2,3\n",
         {{"\tDEFB\t" + ones, 1, 0}, {"\tDEFB\t',',2,3", 1, 1}}},
        {"never at a comma between quotes", "\tDEFB " + ones + ",\",\",2,3\n",
         {{"\tDEFB\t" + ones, 1, 0}, {"\tDEFB\t\",\",2,3", 1, 1}}},
        {"a string item that holds blanks", "\tDEFB " + ones + ",\"a  b\",2\n",
         {{"\tDEFB\t" + ones, 1, 0}, {"\tDEFB\t\"a  b\",2", 1, 1}}},
        {"the last item leaves its statement so that the TAB fits", "\tDEFB " + numbers(1, 27) + ",9 ;x\n",
         {{"\tDEFB\t" + numbers(1, 27), 1, 0}, {"\tDEFB\t9\t", 1, 1}}},
        {"DEFM: the string closed at the cut and opened again", "MSG DEFM \"" + x100 + "\"\n",
         {{"MSG\tDEFM\t\"" + std::string(68, 'x') + "\"", 1, 0}, {"\tDEFM\t\"" + std::string(32, 'x') + "\"", 1, 1}}},
        {"DEFM: blanks and ';' in the string", "\tdefm \"" + std::string(70, ' ') + ";" + std::string(29, 'y') + "\" ; z\n",
         {{"\tdefm\t\"" + std::string(70, ' ') + ";\"", 1, 0}, {"\tdefm\t\"" + std::string(29, 'y') + "\"\t", 1, 1}}},
        {"-c: the comment goes with the last statement", "\tDEFB " + numbers(1, 30) + " ; the table\n",
         {{"\tDEFB\t" + numbers(1, 27), 1, 0}, {"\tDEFB\t" + numbers(28, 30) + "\t; the table", 1, 1}},
         true},
        {"-c: a comment too long even with the last item is cut", "\tDEFB " + numbers(1, 30) + " ;" + c80 + "\n",
         {{"\tDEFB\t" + numbers(1, 27), 1, 0}, {"\tDEFB\t" + numbers(28, 29), 1, 1},
          {"\tDEFB\t30\t;" + std::string(69, 'c'), 1, 2}, {std::string(11, 'c'), 1, 3}},
         true},
        {"-c: a ';' right after the string", "\tDEFM \"" + x100 + "\";c\n",
         {{"\tDEFM\t\"" + std::string(71, 'x') + "\"", 1, 0}, {"\tDEFM\t\"" + std::string(29, 'x') + "\";c", 1, 1}},
         true},
        {"the ';' warning with the last statement", "\tDEFB " + numbers(1, 30) + ",'a';'\n",
         {{"\tDEFB\t" + numbers(1, 27), 1, 0}, {"\tDEFB\t" + numbers(28, 30) + ",'a'", 1, 1, true}}},
        // cut as before
        {"a single item longer than a record", "\tDEFB " + std::string(90, '1') + "\n", cut("\tDEFB\t" + std::string(90, '1'))},
        {"an item longer than a record among others", "\tDEFB 1," + std::string(80, '2') + ",3\n",
         cut("\tDEFB\t1," + std::string(80, '2') + ",3")},
        {"DEFM: a quote inside the string", "\tDEFM \"a\"\"b" + x100 + "\"\n", cut("\tDEFM\t\"a\"\"b" + x100 + "\"")},
        {"DEFM: a second operand", "\tDEFM \"" + x100 + "\",13\n", cut("\tDEFM\t\"" + x100 + "\",13")},
        {"DEFM: an unclosed string", "\tDEFM \"" + x100 + "\n", cut("\tDEFM\t\"" + x100)},
        {"the directive in the label field", "DEFB " + numbers(1, 32) + "\n", cut("DEFB\t" + numbers(1, 32))},
        {"blanks after the commas", "\tDEFB 1, " + numbers(2, 30) + "\n", cut("\tDEFB\t1,\t" + numbers(2, 30))},
        {"an empty item", "\tDEFB 1,," + numbers(2, 30) + "\n", cut("\tDEFB\t1,," + numbers(2, 30))},
        {"an apostrophe left open", "\tDEFB " + numbers(1, 30) + ",'a\n", cut("\tDEFB\t" + numbers(1, 30) + ",'a")},
        {"DEFS is no data list", "\tDEFS " + numbers(1, 32) + "\n", cut("\tDEFS\t" + numbers(1, 32))},
        {"-c: only the comment is too long", "\tDEFB 1 ;" + c80 + "\n", cut("\tDEFB\t1\t;" + c80), true},
    };
    for (const split_case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(encode_all(c.in, c.keep_comments), c.pieces);
    }
}

// A data line longer than a container holds is cut as it comes, where it would
// have been cut without being held.
TEST(EncodePiece, CutsADataLineLongerThanAnyContainer)
{
    // The cleaned line is 108,899 bytes. The short line B after it shows that encoding resumes
    // properly and that the long line counted as one.
    const std::string list = "\tDEFB " + numbers(1, 20000) + "\nB\n";
    // Expects plain 79-byte cuts, not repeated DEFB statements, although the same list would be
    // split if it were shorter.
    std::vector<encoded_piece> pieces = cut("\tDEFB\t" + numbers(1, 20000));
    // Guards the premise of the test: if the list no longer exceeded what is held whole, the
    // comparison would exercise the splitting path instead. ASSERT stops before that.
    ASSERT_GT(pieces.size() * 79, 65570u) << "longer than the line held whole";
    pieces.push_back({"B", 2, 0});
    EXPECT_EQ(encode_all(list), pieces);
}

// Line ends, byte order marks and the semicolon between apostrophes, as text
// from other systems and other assemblers brings them.
TEST(EncodePiece, EndsLinesAndReadsMarksAsTextFromElsewhere)
{
    // a block of input less one byte: the next byte is the last of the first block
    const std::string blanks(STREAM_BUFFER_SIZE - 2, ' ');
    // With its semicolon this fills all but one byte of the block, so whatever is appended first
    // lands on the boundary.
    const std::string comment = ";" + std::string(STREAM_BUFFER_SIZE - 2, 'c');
    // EXPECT_EXIT searches the child's standard error for this as a regular expression, so
    // characters special to one would need escaping if the message changed.
    const std::string utf16_refused = "srcpack: standard input is UTF-16 text: save it as ASCII or UTF-8\n";
    struct text_case {
        const char* what;
        std::string in;
        // The defaults let a refused case name no pieces and an accepted one name no message. An
        // explicitly empty list still asserts something: a UTF-8 mark alone must give no record,
        // not an empty one.
        std::vector<encoded_piece> pieces = {};
        std::string refused = {};  // the message of a run ended at the first block
    } const cases[] = {
        // a comment first used to swallow a whole CR-only file
        {.what = "lone CRs, a comment first",
         .in = "; demo\rLD A,1\rRET\r",
         .pieces = {{"", 1, 0}, {"LD\tA,1", 2, 0}, {"RET", 3, 0}}},
        {.what = "CR LF", .in = "NOP\r\nRET\r\n", .pieces = {{"NOP", 1, 0}, {"RET", 2, 0}}},
        {.what = "LF, CR LF and CR mixed", .in = "A\nB\r\nC\rD", .pieces = {{"A", 1, 0}, {"B", 2, 0}, {"C", 3, 0}, {"D", 4, 0}}},
        {.what = "LF CR is two line ends", .in = "A\n\rB", .pieces = {{"A", 1, 0}, {"", 2, 0}, {"B", 3, 0}}},
        {.what = "CR CR LF is two line ends", .in = "A\r\r\n", .pieces = {{"A", 1, 0}, {"", 2, 0}}},
        {.what = "a final line ended by a lone CR", .in = "A\n\r", .pieces = {{"A", 1, 0}, {"", 2, 0}}},
        {.what = "a lone CR alone", .in = "\r", .pieces = {{"", 1, 0}}},
        {.what = "a lone CR in a blank run", .in = "A \r\t B", .pieces = {{"A\t", 1, 0}, {"\tB", 2, 0}}},
        {.what = "a lone CR in a string", .in = "\"a\rb\"\n", .pieces = {{"\"a", 1, 0}, {"b\"", 2, 0}}},
        {.what = "a lone CR in a comment", .in = "A ;x\rB ;y\r\nC", .pieces = {{"A\t", 1, 0}, {"B\t", 2, 0}, {"C", 3, 0}}},
        {.what = "CR LF across blocks, after blanks",
         .in = blanks + "A\r\nB\n",
         .pieces = {{"\tA", 1, 0}, {"B", 2, 0}}},
        {.what = "a comment across blocks", .in = comment + "c\nB\rC\n", .pieces = {{"", 1, 0}, {"B", 2, 0}, {"C", 3, 0}}},
        {.what = "CR LF across blocks, in a comment", .in = comment + "\r\nB\n", .pieces = {{"", 1, 0}, {"B", 2, 0}}},
        {.what = "a lone CR at the end of a block", .in = comment + "\rB\n", .pieces = {{"", 1, 0}, {"B", 2, 0}}},
        {.what = "UTF-8 mark dropped", .in = "\xEF\xBB\xBFORG 32768\n", .pieces = {{"ORG\t32768", 1, 0}}},
        {.what = "UTF-8 mark alone", .in = "\xEF\xBB\xBF", .pieces = {}},
        {.what = "UTF-8 mark kept past the start",
         .in = "A\n\xEF\xBB\xBF\xFF\xFE",
         .pieces = {{"A", 1, 0}, {"\xEF\xBB\xBF\xFF\xFE", 2, 0}}},
        {.what = "UTF-8 mark kept in the second block",
         .in = comment + "\n\xEF\xBB\xBF",
         .pieces = {{"", 1, 0}, {"\xEF\xBB\xBF", 2, 0}}},
        {.what = "two bytes of a UTF-8 mark kept", .in = "\xEF\xBB", .pieces = {{"\xEF\xBB", 1, 0}}},
        {.what = "a lone 0xFF kept", .in = "\xFF", .pieces = {{"\xFF", 1, 0}}},
        {.what = "UTF-16 little-endian refused", .in = std::string("\xFF\xFEN\0O\0P\0\r\0\n\0", 12), .refused = utf16_refused},
        {.what = "UTF-16 big-endian refused", .in = std::string("\xFE\xFF\0N\0O\0P", 8), .refused = utf16_refused},
        {.what = "UTF-16 mark alone refused", .in = "\xFE\xFF", .refused = utf16_refused},
        {.what = "';' warned", .in = "LD A,';'\nRET\n", .pieces = {{"LD\tA,'", 1, 0, true}, {"RET", 2, 0}}},
        {.what = "';' at the end of the input", .in = "CP ';'", .pieces = {{"CP\t'", 1, 0, true}}},
        {.what = "';' across blocks", .in = blanks + "';'", .pieces = {{"\t'", 1, 0, true}}},
        {.what = "';' in the second piece of a cut line",
         .in = std::string(79, 'x') + "';'\n",
         .pieces = {{std::string(79, 'x'), 1, 0}, {"'", 1, 1, true}}},
        {.what = "a blank before the semicolon", .in = "LD A,' ;'\n", .pieces = {{"LD\tA,'\t", 1, 0}}},
        {.what = "no apostrophe after it", .in = "CP ';x'\n", .pieces = {{"CP\t'", 1, 0}}},
        {.what = "an apostrophe only after it", .in = ";'\n", .pieces = {{"", 1, 0}}},
        {.what = "the apostrophe before it on the line before", .in = "'\n;'\n", .pieces = {{"'", 1, 0}, {"", 2, 0}}},
        {.what = "in a string", .in = "DEFM \"';'\"\n", .pieces = {{"DEFM\t\"';'\"", 1, 0}}},
    };
    // Set before the loop because the expected refusal begins with this name.
    program_name = "srcpack";  // as a run sets it
    for (const text_case& c : cases) {
        SCOPED_TRACE(c.what);
        // An empty message selects the ordinary comparison. A refused input ends the process with
        // status 1, so encode_all then runs in a death-test child and the tests carry on in the
        // parent.
        if (c.refused.empty())
            EXPECT_EQ(encode_all(c.in), c.pieces);
        else
            EXPECT_EXIT(encode_all(c.in), testing::ExitedWithCode(1), c.refused);
    }
}

TEST(EncodePiece, WritesTheLineNumberLowByteFirst)
{
    std::FILE* in = temporary_stream();
    std::fputs("A\n", in);
    std::rewind(in);
    srcpack::read_text_from(in);
    // 300 is 1 × 256 + 44, or 0x012C: both bytes are non-zero and different, so a swapped order or
    // a lost high byte would show.
    const srcpack::piece p = srcpack::encode_piece(300, false);
    std::fclose(in);
    srcpack::read_text_from(stdin);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(srcpack::record_buffer), p.size), bytes_of("2C 01 | 41 | 0D"));
}

}  // namespace
