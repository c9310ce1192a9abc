// Cleaning input lines into source line records.
#include "srcpack.h"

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
    bool operator==(const encoded_piece&) const = default;
};

void PrintTo(const encoded_piece& p, std::ostream* os) { *os << "{" << hex(p.text) << "line " << p.line << " part " << p.part << "}"; }

// Encodes the whole input, records numbered from 1, and checks each record's frame.
std::vector<encoded_piece> encode_all(const std::string& input)
{
    std::FILE* in = std::tmpfile();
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
        pieces.push_back({record.substr(2, p.size - 3), p.line, p.part});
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
        {"apostrophe opens no string", "CP ';'\n", "CP\t'"},
        {"unclosed quote protects to the end", "DEFM \"a ; b\n", "DEFM\t\"a ; b"},
        {"last line without line feed", "RET", "RET"},
        {"carriage returns dropped", "NOP\r\n", "NOP"},
        {"carriage return inside a line dropped", "A\rB\n", "AB"},
        {"carriage return inside a blank run", "A \r\t B\n", "A\tB"},
        {"carriage return inside a string", "\"a\rb\"\n", "\"ab\""},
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
        {"carriage returns count for nothing", x79 + "\r\r\n", {{x79, 1, 0}}},
        {"100 bytes: 79 and 21", std::string(100, 'y') + "\n", {{std::string(79, 'y'), 1, 0}, {std::string(21, 'y'), 1, 1}}},
        {"200 bytes: three pieces", std::string(200, 'z'), {{std::string(79, 'z'), 1, 0}, {std::string(79, 'z'), 1, 1}, {std::string(42, 'z'), 1, 2}}},
        {"a trailing TAB left by a comment is cut off too", x79 + " ;c\n", {{x79, 1, 0}, {"\t", 1, 1}}},
        {"a blank run at the cut is one TAB in the next piece", x79 + "   y\n", {{x79, 1, 0}, {"\ty", 1, 1}}},
        {"a string goes on in the next piece", "DEFM \"" + std::string(80, ' ') + ";\" ;c\n",
         {{"DEFM\t\"" + std::string(73, ' '), 1, 0}, {std::string(7, ' ') + ";\"\t", 1, 1}}},
        {"line numbers count input lines", "A\n" + std::string(80, 'b') + "\nC\n",
         {{"A", 1, 0}, {std::string(79, 'b'), 2, 0}, {"b", 2, 1}, {"C", 3, 0}}},
        {"a lone carriage return at the end is no line", "A\n\r", {{"A", 1, 0}}},
    };
    for (const cut_case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(encode_all(c.in), c.pieces);
    }
}

TEST(EncodePiece, WritesTheLineNumberLowByteFirst)
{
    std::FILE* in = std::tmpfile();
    std::fputs("A\n", in);
    std::rewind(in);
    srcpack::read_text_from(in);
    const srcpack::piece p = srcpack::encode_piece(300);
    std::fclose(in);
    srcpack::read_text_from(stdin);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(srcpack::record_buffer), p.size), bytes_of("2C 01 | 41 | 0D"));
}

}  // namespace
