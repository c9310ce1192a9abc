// srcpack, then srcunpack: the cleaned text comes back, whatever the container.
#include "scratch.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <string_view>

namespace {

const std::string srcpack = srcpack_command();
const std::string srcunpack = srcunpack_command();
const char* const options[] = {"-z80", "-xzx", "-p3"};

// What srcpack makes of a text, worked out here on its own: the lines of the
// cleaned text, each with its line feed. A line ends at LF, CR LF or a lone
// CR; each is cleaned whole, then cut into pieces of 79 bytes.
std::string cleaned_text(std::string_view raw)
{
    if (raw.starts_with("\xEF\xBB\xBF"))
        raw.remove_prefix(3);
    std::string input;
    for (std::size_t i = 0; i < raw.size(); ++i)
        if (raw[i] != '\r')
            input += raw[i];
        else if (i + 1 == raw.size() || raw[i + 1] != '\n')
            input += '\n';
    std::string text;
    for (std::size_t at = 0; at < input.size();) {
        const std::size_t line_end = std::min(input.find('\n', at), input.size());
        std::string line;
        bool in_string = false;
        for (std::size_t i = at; i < line_end; ++i) {
            const char c = input[i];
            const bool blank = c == ' ' || c == '\t';
            if (!in_string && c == ';')
                break;
            if (in_string || !blank)
                line += c;
            else if (!(i > at && (input[i - 1] == ' ' || input[i - 1] == '\t')))
                line += '\t';
            in_string ^= c == '"';
        }
        for (std::size_t cut = 0; cut == 0 || cut < line.size(); cut += 79)
            text += line.substr(cut, 79) + '\n';
        at = line_end + 1;
    }
    return text;
}

run_result round_trip(const scratch_dir& dir, const char* option, const std::string& input, run_result& packed)
{
    packed = run_in(dir, srcpack + " " + option + " src", input);
    return run_in(dir, srcunpack + " src");
}

// srcpack's echo: what follows the kind word on standard error, less the
// warnings about cut lines
std::string echo_of(const run_result& packed)
{
    std::string echo;
    for (std::size_t at = packed.err.find('\n', packed.err.find("Writing to ")) + 1; at < packed.err.size();) {
        const std::size_t end = packed.err.find('\n', at) + 1;
        const std::string line = packed.err.substr(at, end - at);
        if (!line.starts_with("\a warning : line "))
            echo += line;
        at = end;
    }
    return echo;
}

TEST(RoundTrip, ExampleComesBackCleaned)
{
    const std::string example = read_file(std::string(EXAMPLES) + "/hello.asm");
    for (const char* option : options) {
        SCOPED_TRACE(option);
        scratch_dir dir;
        run_result packed;
        const run_result unpacked = round_trip(dir, option, example, packed);
        EXPECT_EQ(packed.status, 0);
        EXPECT_EQ(unpacked.status, 0);
        EXPECT_EQ(unpacked.out, echo_of(packed));
        EXPECT_EQ(unpacked.out, cleaned_text(example));
        EXPECT_NE(unpacked.out.find("\tDEFM\t\"Hello ; from GENS source!\"\n"), std::string::npos);
    }
}

// The writer agrees with the containers written by hand.
TEST(RoundTrip, SrcpackWritesTheHandMadeFixtures)
{
    const std::string input = std::string("START  LD A,1 ; go\n\n  DEFB \"\0\xA9\xFF\"\n", 32);
    for (const char* option : options) {
        SCOPED_TRACE(option);
        scratch_dir dir;
        ASSERT_EQ(run_in(dir, srcpack + " " + option + " hello", input).status, 0);
        const std::string extension = option == std::string("-z80") ? ".tap" : option == std::string("-xzx") ? ".xzx" : ".p3";
        EXPECT_EQ(hex(read_file(dir / "hello")), hex(read_file(std::string(FIXTURES) + "/hello" + extension)));
    }
}

// Texts made of the bytes that mean something, and some that should not.
std::string random_text(std::mt19937& random)
{
    static const std::string pieces[] = {
        "LD", "A,(IX+5)", "LOOP", " ", "  ", "\t", " \t ", "\"", ";", "'", "\r", std::string(1, '\0'),
        "\x80", "\xFF", "\n", "\n", "\n", "\r\n", std::string(60, 'x'), std::string(79, 'y'),
    };
    std::uniform_int_distribution<std::size_t> pick(0, std::size(pieces) - 1);
    std::string text;
    const std::size_t count = std::uniform_int_distribution<std::size_t>(0, 120)(random);
    for (std::size_t i = 0; i < count; ++i)
        text += pieces[pick(random)];
    return text;
}

TEST(RoundTrip, GeneratedTextsComeBackCleaned)
{
    std::mt19937 random(20261220);
    scratch_dir dir;
    for (int i = 0; i < 150; ++i) {
        const std::string input = random_text(random);
        const char* option = options[i % 3];
        SCOPED_TRACE(std::string(option) + " input " + hex(input));
        run_result packed;
        const run_result unpacked = round_trip(dir, option, input, packed);
        ASSERT_EQ(packed.status, 0) << packed.err;
        ASSERT_EQ(unpacked.status, 0) << unpacked.err;
        EXPECT_EQ(hex(unpacked.out), hex(cleaned_text(input)));
        EXPECT_EQ(hex(echo_of(packed)), hex(unpacked.out));
    }
}

}  // namespace
