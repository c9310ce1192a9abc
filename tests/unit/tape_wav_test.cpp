// The WAV of a tape, byte for byte: its header, and its samples as runs of
// one level, each pulse's end where the tape's T-states up to it fall.
#include "tape_wav.h"

#include "scratch.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace {

void append_to(void* context, std::span<const std::uint8_t> bytes)
{
    EXPECT_LE(bytes.size(), 65536u);
    static_cast<std::string*>(context)->append(reinterpret_cast<const char*>(bytes.data()), bytes.size());
}

std::string wav_of(const std::vector<std::string>& blocks)
{
    std::vector<tape_block> spans;
    for (const std::string& b : blocks)
        spans.push_back(as_bytes(b));
    std::string got;
    write_tape_wav(spans, {append_to, &got});
    EXPECT_EQ(wav_data_length(spans) + 44, got.size());
    return got;
}

using runs = std::vector<std::pair<int, std::uint64_t>>;  // level, samples

runs runs_of(const std::string& samples)
{
    runs r;
    for (const char c : samples) {
        const int level = static_cast<unsigned char>(c);
        if (r.empty() || r.back().first != level)
            r.emplace_back(level, 0);
        ++r.back().second;
    }
    return r;
}

// The runs a tape must give, worked out from the tape's whole time: a pulse
// ends at the sample where the T-states of every pulse up to it, at
// 3,500,000 a second, fall at 44,100 samples a second, rounded down.
runs expected_runs(const std::vector<std::string>& blocks)
{
    runs r = {{0x80, 22050}};
    std::uint64_t t_states = 0;
    std::uint64_t at = 0;  // the samples of pulses so far
    for (const std::string& b : blocks) {
        std::vector<unsigned> pulses(static_cast<unsigned char>(b[0]) < 0x80 ? 8063 : 3223, 2168);
        pulses.push_back(667);
        pulses.push_back(735);
        for (const char c : b)
            for (int bit = 7; bit >= 0; --bit) {
                const unsigned length = (static_cast<unsigned char>(c) >> bit & 1) != 0 ? 1710 : 855;
                pulses.push_back(length);
                pulses.push_back(length);
            }
        pulses.push_back(3500);
        bool high = true;
        for (const unsigned p : pulses) {
            t_states += p;
            const std::uint64_t end = t_states * 44100 / 3500000;
            r.emplace_back(high ? 0xC0 : 0x40, end - at);
            at = end;
            high = !high;
        }
        r.emplace_back(0x80, 44100);
    }
    return r;
}

TEST(TapeWav, HeaderAndLeadOfATapeOfNoBlocks)
{
    const std::string wav = wav_of({});
    const std::string header = bytes_of(
        "52 49 46 46 | 46 56 00 00 | 57 41 56 45 "  // "RIFF", 36 + 22,050, "WAVE"
        "| 66 6D 74 20 | 10 00 00 00 "               // "fmt ", 16 bytes
        "| 01 00 | 01 00 "                           // PCM, 1 channel
        "| 44 AC 00 00 | 44 AC 00 00 "               // 44,100 samples and bytes a second
        "| 01 00 | 08 00 "                           // 1 byte a sample, 8 bits
        "| 64 61 74 61 | 22 56 00 00");              // "data", 22,050 bytes: half a second
    ASSERT_EQ(wav.size(), 44u + 22050u);
    EXPECT_EQ(hex(wav.substr(0, 44)), hex(header));
    EXPECT_EQ(wav.substr(44), std::string(22050, '\x80'));
}

// 2,168 T-states are 27.3168 samples: three pulses of 27, and the fourth
// gets the dropped parts back (109.27 samples for four pulses).
TEST(TapeWav, FirstPulseHighAndTheRemainderCarried)
{
    const std::string wav = wav_of({std::string("\x00\x03", 2)});
    const runs r = runs_of(wav.substr(44));
    ASSERT_GE(r.size(), 6u);
    const runs start = {{0x80, 22050}, {0xC0, 27}, {0x40, 27}, {0xC0, 27}, {0x40, 28}, {0xC0, 27}};
    EXPECT_EQ(runs(r.begin(), r.begin() + 6), start);
}

struct blocks_case {
    const char* what;
    std::vector<std::string> blocks;
};

TEST(TapeWav, EveryPulseEndsWhereTheTapesTimeFalls)
{
    const blocks_case cases[] = {
        {"a header block: the long pilot", {std::string("\x00\x03GENS      \x00\x00\xB7\x84\xA7\x06\x00", 19)}},
        {"a data block: the short pilot; each byte's high bit first", {"\xFF\x80\x01\xA5\x5A"}},
        {"a flag of 0x7F has the long pilot", {"\x7F\x00"}},
        {"two blocks: the remainder goes on over the silence between them",
         {std::string("\x00\x03GENS      \x05\x00\xB7\x84\xA7\x06\x17", 19), "\xFF\x01\xF0\x0D\x00\x0D\x3E"}},
    };
    for (const blocks_case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string wav = wav_of(c.blocks);
        const runs got = runs_of(wav.substr(44));
        EXPECT_EQ(got, expected_runs(c.blocks));
        // the lengths in the header: the file's own
        EXPECT_EQ(load_u32(wav, 4), wav.size() - 8);
        EXPECT_EQ(load_u32(wav, 40), wav.size() - 44);
    }
}

}  // namespace
