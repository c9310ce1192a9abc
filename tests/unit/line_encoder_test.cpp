// Cleaning one piece of input into a source line record.
#include "srcpack.h"

#include "scratch.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

namespace {

struct cleaning_case {
    const char* what;
    std::string in;
    std::string text;  // the record's text, between line number and 0x0D
    bool comment = false;
};

// Reads the first piece of the input and encodes it as line 1.
std::string encode_first_piece(const std::string& input, std::size_t& length)
{
    std::FILE* in = fmemopen(const_cast<char*>(input.data()), input.size(), "rb");
    srcpack::read_text_from(in);
    length = srcpack::read_text_line(srcpack::LINE_BUFFER_SIZE);
    const std::size_t size = length ? srcpack::encode_line(1, length) : 0;
    std::fclose(in);
    return {reinterpret_cast<const char*>(srcpack::record_buffer), size};
}

TEST(EncodeLine, CleansTheLineIntoFields)
{
    const cleaning_case cases[] = {
        {.what = "label, instruction, operands, comment", .in = "LOOP    LD A,1   ; x\n", .text = "LOOP\tLD\tA,1\t", .comment = true},
        {.what = "comment only", .in = ";only\n", .text = "", .comment = true},
        {.what = "leading blanks", .in = "  NOP\n", .text = "\tNOP"},
        {.what = "blanks only", .in = " \t  \n", .text = "\t"},
        {.what = "empty line", .in = "\n", .text = ""},
        {.what = "TABs and spaces mixed", .in = "A\t \tB\n", .text = "A\tB"},
        {.what = "quoted blanks and semicolon kept", .in = "  DEFM  \"a  ;\tb\" ; c\n", .text = "\tDEFM\t\"a  ;\tb\"\t", .comment = true},
        {.what = "apostrophe opens no string", .in = "CP ';'\n", .text = "CP\t'", .comment = true},
        {.what = "unclosed quote protects to the end", .in = "DEFM \"a ; b\n", .text = "DEFM\t\"a ; b"},
        {.what = "last line without line feed", .in = "RET", .text = "RET"},
        {.what = "carriage returns dropped", .in = "NOP\r\n", .text = "NOP"},
        {.what = "carriage return inside a line dropped", .in = "A\rB\n", .text = "AB"},
        {.what = "other bytes pass through", .in = std::string("\x00\x80\xFF\n", 4), .text = std::string("\x00\x80\xFF", 3)},
    };
    for (const cleaning_case& c : cases) {
        SCOPED_TRACE(c.what);
        std::size_t length = 0;
        const std::string record = encode_first_piece(c.in, length);
        EXPECT_EQ(record, std::string("\x01\x00", 2) + c.text + "\r") << hex(record);
        EXPECT_EQ(srcpack::line_ends_in_comment, c.comment);
    }
}

TEST(ReadTextLine, CutsPiecesOf79Bytes)
{
    struct piece_case {
        const char* what;
        std::string in;
        std::size_t length;
        bool cut;
    } const cases[] = {
        {"short line with its line feed", "AB\n", 3, false},
        {"78 bytes and the line feed", std::string(78, 'x') + "\n", 79, false},
        {"exactly 79 bytes: the line feed waits", std::string(79, 'x') + "\n", 79, true},
        {"100 bytes", std::string(100, 'x') + "\n", 79, true},
        {"carriage returns do not count", std::string(78, 'x') + "\r\r\n", 79, false},
        {"end of input", "", 0, false},
    };
    for (const piece_case& c : cases) {
        SCOPED_TRACE(c.what);
        std::size_t length = 0;
        encode_first_piece(c.in, length);
        EXPECT_EQ(length, c.length);
        EXPECT_EQ(srcpack::line_was_cut, c.cut);
    }
}

TEST(EncodeLine, WritesTheLineNumberLowByteFirst)
{
    const std::string input = "A\n";
    std::FILE* in = fmemopen(const_cast<char*>(input.data()), input.size(), "rb");
    srcpack::read_text_from(in);
    const std::size_t size = srcpack::encode_line(300, srcpack::read_text_line(srcpack::LINE_BUFFER_SIZE));
    std::fclose(in);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(srcpack::record_buffer), size), bytes_of("2C 01 | 41 | 0D"));
}

}  // namespace
