// The test of a file's data for GENS source by its contents, at each of its
// edges: the line numbers, the bytes of text, the end of the last record.
#include "gens_source.h"

#include "scratch.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(GensSource, IsKnownByItsRecordsAlone)
{
    const struct {
        const char* what;
        const char* data;
        bool source;
    } cases[] = {
        {.what = "one record, line 10", .data = "0A 00 | 09 4E 4F 50 | 0D", .source = true},
        {.what = "a record of no text", .data = "01 00 | 0D", .source = true},
        {.what = "lines 1 and 32767", .data = "01 00 | 41 | 0D | FF 7F | 42 | 0D", .source = true},
        {.what = "graphics characters and DEL", .data = "01 00 | 80 8F 90 A3 FF 7F | 0D", .source = true},
        {.what = "nothing", .data = "", .source = false},
        {.what = "line 0", .data = "00 00 | 41 | 0D", .source = false},
        {.what = "line 32768", .data = "00 80 | 41 | 0D", .source = false},
        {.what = "the same line twice", .data = "05 00 | 41 | 0D | 05 00 | 42 | 0D", .source = false},
        {.what = "lines descending", .data = "06 00 | 41 | 0D | 05 00 | 42 | 0D", .source = false},
        {.what = "a control byte in the text", .data = "01 00 | 41 1F | 0D", .source = false},
        {.what = "a 0x00 in the text", .data = "01 00 | 00 | 0D", .source = false},
        {.what = "a last record with no end", .data = "01 00 | 41 | 0D | 02 00 | 42", .source = false},
        {.what = "a line number cut short", .data = "01 00 | 41 | 0D | 02", .source = false},
        {.what = "a line number and its end only cut", .data = "01 00 | 41 | 0D | 02 00", .source = false},
        // line 10 of BASIC, its number high byte first: the length word holds 0x00
        {.what = "a BASIC line", .data = "00 0A | 05 00 | F9 C0 33 32 0D", .source = false},
        // the line number 0x0D0A: its low byte is no end of a record
        {.what = "a line number holding 0x0D", .data = "0D 0A | 41 | 0D", .source = true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string data = bytes_of(c.data);
        EXPECT_EQ(is_gens_source(as_bytes(data)), c.source);
    }
}

}  // namespace
