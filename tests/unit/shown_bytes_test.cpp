// What a message shows of bytes typed on the command line: UTF-8 as typed,
// control bytes and bytes outside valid UTF-8 as \xHH, byte by byte.
#include "shown_bytes.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// The buffer gets the size shown_size asks for and is filled with '?', so that a zero found inside
// it at the returned length is one the call wrote. The result is cut to that length, which leaves
// the terminator out.
std::string shown_typed_bytes(const std::string& typed)
{
    std::string out(shown_size(typed.size()), '?');
    const std::size_t length = show_typed_bytes(
        {reinterpret_cast<const std::uint8_t*>(typed.data()), typed.size()}, out.data());
    EXPECT_EQ(out[length], '\0');
    out.resize(length);
    return out;
}

// Each case goes through both ways in: the one that takes a pointer and a length, and the one that
// takes a C string. The second stops at a zero byte, so no case here may hold one.
TEST(ShownTypedBytes, ValidUtf8AsTypedEverythingElseAsHex)
{
    const struct {
        const char* what;
        std::string typed;
        std::string shown;
    } cases[] = {
        {"ASCII, a backslash and blanks", "a\\b c.tap", "a\\b c.tap"},
        {"two, three and four bytes", "\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80", "\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80"},
        {"the last characters of each length", "\xDF\xBF\xEF\xBF\xBF\xF4\x8F\xBF\xBF", "\xDF\xBF\xEF\xBF\xBF\xF4\x8F\xBF\xBF"},
        {"U+00A0, the first after the C1 controls", "\xC2\xA0", "\xC2\xA0"},
        {"ESC of a control sequence", "\x1B[2J", "\\x1B[2J"},
        {"TAB, line feed, carriage return", "\t\n\r", "\\x09\\x0A\\x0D"},
        {"DEL", "a\x7F", "a\\x7F"},
        {"C1 controls: CSI and the first and last", "\xC2\x9B\xC2\x80\xC2\x9F", "\\xC2\\x9B\\xC2\\x80\\xC2\\x9F"},
        {"a byte of 8-bit CSI alone", "\x9B", "\\x9B"},
        {"a continuation alone", "a\x80z", "a\\x80z"},
        {"a character cut short at the end", "a\xE2\x82", "a\\xE2\\x82"},
        {"a character cut short by ASCII", "\xE2\x82z", "\\xE2\\x82z"},
        {"overlong forms", "\xC0\xAF\xC1\xBF\xE0\x80\xAF\xF0\x80\x80\xAF",
         "\\xC0\\xAF\\xC1\\xBF\\xE0\\x80\\xAF\\xF0\\x80\\x80\\xAF"},
        {"a surrogate", "\xED\xA0\x80", "\\xED\\xA0\\x80"},
        {"beyond U+10FFFF", "\xF4\x90\x80\x80\xF5\x80", "\\xF4\\x90\\x80\\x80\\xF5\\x80"},
        {"0xFE and 0xFF", "\xFE\xFF", "\\xFE\\xFF"},
        {"a good character after a bad byte", "\xFF\xC3\xA9", "\\xFF\xC3\xA9"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(shown_typed_bytes(c.typed), c.shown);
        EXPECT_STREQ(shown_typed(c.typed.c_str()), c.shown.c_str());
    }
}

// A string that shows as typed is itself; copies last for eight more, so one
// message may show several.
TEST(ShownTypedBytes, CopiesOnlyWhatNeedsShowingAndKeepsEightAtOnce)
{
    // Both sides are const char*, so EXPECT_EQ compares the pointers: the same address must come
    // back, not an equal copy.
    const char* const plain = "prog.tap";
    EXPECT_EQ(shown_typed(plain), plain);
    // ESC becomes four characters, so the shown copy is 100,004 long.
    const std::string long_one = "\x1B" + std::string(100000, 'x');
    const char* first = shown_typed(long_one.c_str());
    EXPECT_EQ(std::string(first), "\\x1B" + std::string(100000, 'x'));
    // Seven later copies and the first make eight alive together. Reading the first again after
    // the seven calls shows that none of them took or moved its storage.
    const char* later[7];
    for (const char*& shown : later)
        shown = shown_typed("\x07");
    EXPECT_EQ(std::string(first), "\\x1B" + std::string(100000, 'x'));
    for (const char* shown : later)
        EXPECT_STREQ(shown, "\\x07");
}

}  // namespace
