// How bytes for a Windows console are split into runs of UTF-8, written as
// characters, and runs of bytes that are none, written as they are. Runs in
// the Windows build, under wine.
#ifdef _WIN32
#include "windows_console.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// The runs of bytes as "t:" or "b:" and the bytes, until what is left is held for more.
std::vector<std::string> runs_of(std::string_view bytes, bool more_follow, std::size_t* held = nullptr)
{
    std::vector<std::string> runs;
    while (!bytes.empty()) {
        const console_run run = first_console_run(bytes, more_follow);
        if (run.size == 0)
            break;
        runs.push_back((run.text ? "t:" : "b:") + std::string(bytes.substr(0, run.size)));
        bytes.remove_prefix(run.size);
    }
    if (held != nullptr)
        *held = bytes.size();
    return runs;
}

using runs = std::vector<std::string>;

TEST(WindowsConsole, TextAndOtherBytesAreRunsOfTheirOwn)
{
    const struct {
        const char* what;
        std::string bytes;
        runs expected;
    } cases[] = {
        {"ASCII", "Converting to file: x.tap\n", {"t:Converting to file: x.tap\n"}},
        {"two, three and four bytes", "\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80", {"t:\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80"}},
        {"a GENS byte alone", "DEFM \"\xA9\"\n", {"t:DEFM \"", "b:\xA9", "t:\"\n"}},
        {"bytes that are none in a row", "a\xFF\xFE\x80z", {"t:a", "b:\xFF\xFE\x80", "t:z"}},
        {"overlong forms", "\xC0\xAF\xE0\x80\xAF", {"b:\xC0\xAF\xE0\x80\xAF"}},
        {"a surrogate", "\xED\xA0\x80", {"b:\xED\xA0\x80"}},
        {"beyond U+10FFFF", "\xF4\x90\x80\x80", {"b:\xF4\x90\x80\x80"}},
        {"the last ones", "\xED\x9F\xBF\xF4\x8F\xBF\xBF", {"t:\xED\x9F\xBF\xF4\x8F\xBF\xBF"}},
        {"a character cut by the next", "\xE2\x82" "A", {"b:\xE2\x82", "t:A"}},
        {"a lead byte then text", "\xC3" "\xC3\xA9", {"b:\xC3", "t:\xC3\xA9"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(runs_of(c.bytes, false), c.expected);
        EXPECT_EQ(runs_of(c.bytes, true), c.expected);
    }
}

// A read of the pipe may end inside a character: its bytes wait for the rest,
// unless the output ends there.
TEST(WindowsConsole, ACharacterCutByTheEndOfAReadWaitsForTheRest)
{
    std::size_t held = 0;
    EXPECT_EQ(runs_of("caf\xC3", true, &held), runs{"t:caf"});
    EXPECT_EQ(held, 1u);
    EXPECT_EQ(runs_of("\xF0\x9F\x98", true, &held), runs{});
    EXPECT_EQ(held, 3u);
    EXPECT_EQ(runs_of("x\xFF\xE2\x82", true, &held), (runs{"t:x", "b:\xFF"}));
    EXPECT_EQ(held, 2u);
    EXPECT_EQ(runs_of("caf\xC3", false, &held), (runs{"t:caf", "b:\xC3"}));
    EXPECT_EQ(held, 0u);
    EXPECT_EQ(runs_of("\xE2\x28", true, &held), (runs{"b:\xE2", "t:("}));  // no character could begin so
}

}  // namespace
#endif
