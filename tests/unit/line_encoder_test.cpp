// Cleaning input lines into source line records.
#include "srcpack.h"

#include "byte_io.h"
#include "scratch.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

namespace {

struct encoded_piece {
    std::string text;  // between line number and 0x0D
    unsigned line;
    unsigned part;
    bool warned = false;  // the line's ';' warning comes with this piece
    bool operator==(const encoded_piece&) const = default;
};

void PrintTo(const encoded_piece& p, std::ostream* os)
{
    *os << "{" << hex(p.text) << "line " << p.line << " part " << p.part << (p.warned ? " warned" : "") << "}";
}

// Encodes the whole input, records numbered from 1, and checks each record's frame.
std::vector<encoded_piece> encode_all(const std::string& input)
{
    std::FILE* in = temporary_stream();
    std::fwrite(input.data(), 1, input.size(), in);
    std::rewind(in);
    srcpack::read_text_from(in);
    std::vector<encoded_piece> pieces;
    for (unsigned number = 1;; ++number) {
        const srcpack::piece p = srcpack::encode_piece(number);
        if (p.size == 0)
            break;
        const std::string record(reinterpret_cast<const char*>(srcpack::record_buffer), p.size);
        EXPECT_EQ(record.substr(0, 2), std::string({static_cast<char>(number & 0xFF), static_cast<char>(number >> 8)}));
        EXPECT_EQ(record.back(), '\r');
        pieces.push_back({record.substr(2, p.size - 3), p.line, p.part, p.quoted_semicolon});
    }
    std::fclose(in);
    srcpack::read_text_from(stdin);
    return pieces;
}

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

// Line ends, byte order marks and the semicolon between apostrophes, as text
// from other systems and other assemblers brings them.
TEST(EncodePiece, EndsLinesAndReadsMarksAsTextFromElsewhere)
{
    // a block of input less one byte: the next byte is the last of the first block
    const std::string blanks(STREAM_BUFFER_SIZE - 2, ' ');
    const std::string comment = ";" + std::string(STREAM_BUFFER_SIZE - 2, 'c');
    const std::string utf16_refused = "srcpack: standard input is UTF-16 text: save it as ASCII or UTF-8\n";
    struct text_case {
        const char* what;
        std::string in;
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
    for (const text_case& c : cases) {
        SCOPED_TRACE(c.what);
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
    const srcpack::piece p = srcpack::encode_piece(300);
    std::fclose(in);
    srcpack::read_text_from(stdin);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(srcpack::record_buffer), p.size), bytes_of("2C 01 | 41 | 0D"));
}

}  // namespace
