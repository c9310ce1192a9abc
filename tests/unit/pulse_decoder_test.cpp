// The decoder of the ROM's tape encoding on signals made here: a block of
// known bytes rendered as samples the way a cassette might give them back,
// and pulses handed to the decoder directly.
#include "pulse_decoder.h"
#include "recording_layouts.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <vector>

namespace {

struct signal_shape {
    const char* what;
    double rate = 44100;
    double speed = 1;         // the tape's speed against the ROM's: 0.85 is slow
    double drift = 0;         // the speed's change from the block's start to its end, as a share
    double wow = 0;           // the depth of a 4 Hz wobble of the speed
    double level = 0.5;
    double offset = 0;        // DC
    double noise = 0;         // of white noise, against the level
    double smoothing = 0;     // a one-pole low-pass's share of the sample before
};

// A header block, as a ROM would save one: flag 0, type 3, "prog.tap  ", 251, 32768, 32768, XOR.
const std::vector<std::uint8_t> header_block = {0x00, 0x03, 'p', 'r', 'o', 'g', '.', 't', 'a', 'p', ' ', ' ',
                                                0xFB, 0x00, 0x00, 0x80, 0x00, 0x80, 0xB9};

std::vector<float> render(const signal_shape& s, const std::vector<std::uint8_t>& bytes, std::size_t pilot_pulses)
{
    std::vector<double> pulses(pilot_pulses, rom_pulse::PILOT);
    pulses.push_back(rom_pulse::SYNC_1);
    pulses.push_back(rom_pulse::SYNC_2);
    for (const std::uint8_t b : bytes)
        for (int bit = 7; bit >= 0; --bit)
            pulses.insert(pulses.end(), 2, (b >> bit & 1) != 0 ? rom_pulse::ONE : rom_pulse::ZERO);
    pulses.push_back(rom_pulse::CLOCK / 2);  // half a second of the last level, then silence
    std::vector<float> samples(static_cast<std::size_t>(s.rate / 10), static_cast<float>(s.offset));
    double t = 0, end = 0, smooth = 0;
    int level = 1;
    unsigned noise_seed = 12345;
    for (std::size_t i = 0; i < pulses.size(); ++i) {
        const double share = static_cast<double>(i) / static_cast<double>(pulses.size());
        const double speed = s.speed * (1 + s.drift * share) * (1 + s.wow * std::sin(2 * 3.14159265 * 4 * end / s.rate));
        end += pulses[i] / speed * s.rate / rom_pulse::CLOCK;
        for (; t < end; t += 1) {
            noise_seed = noise_seed * 1103515245 + 12345;
            const double noise = s.noise * s.level * ((noise_seed >> 16 & 0x7FFF) / 16384.0 - 1);
            smooth = s.smoothing * smooth + (1 - s.smoothing) * level * s.level;
            samples.push_back(static_cast<float>(smooth + s.offset + noise));
        }
        level = i + 1 < pulses.size() - 1 ? -level : 0;
    }
    return samples;
}

std::vector<std::vector<std::uint8_t>> blocks_of(const decoded_blocks& out)
{
    std::vector<std::vector<std::uint8_t>> blocks;
    for (std::size_t at = 0; at + decoded_block::HEADER_SIZE <= out.size;) {
        const std::uint8_t* entry = out.bytes + at;
        const std::size_t size = entry[0] | entry[1] << 8 | entry[2] << 16;
        blocks.emplace_back(entry + decoded_block::HEADER_SIZE, entry + decoded_block::HEADER_SIZE + size);
        at += decoded_block::HEADER_SIZE + size;
    }
    return blocks;
}

TEST(PulseDecoder, ReadsABlockHoweverTheTapeGivesItBack)
{
    const signal_shape cases[] = {
        {.what = "clean"},
        {.what = "at 8 kHz", .rate = 8000},
        {.what = "at 192 kHz", .rate = 192000},
        {.what = "at 3% of full scale", .level = 0.03},
        {.what = "inverted", .level = -0.5},
        {.what = "never crossing the middle", .level = 0.1, .offset = 0.7},
        {.what = "15% slow", .speed = 0.85},
        {.what = "15% fast", .speed = 1.15},
        {.what = "15% slow at 8 kHz", .rate = 8000, .speed = 0.85},
        {.what = "slowing by 10% through the block", .drift = -0.1},
        {.what = "speeding up by 10% through the block", .drift = 0.1},
        {.what = "with wow of 3%", .wow = 0.03},
        {.what = "noisy", .noise = 0.3},
        {.what = "its treble lost", .smoothing = 0.8},
        {.what = "slow, quiet, dull and noisy", .speed = 0.88, .level = 0.05, .offset = -0.2, .noise = 0.2, .smoothing = 0.7},
    };
    for (const signal_shape& s : cases) {
        SCOPED_TRACE(s.what);
        const std::vector<float> samples = render(s, header_block, 3223);
        edge_finder e;
        start_edge_finder(e, s.rate);
        take_samples(e, samples.data(), samples.size(), 1);
        end_samples(e);
        const auto blocks = blocks_of(e.pulses.out);
        ASSERT_EQ(blocks.size(), 1u);
        EXPECT_EQ(blocks[0], header_block);
        EXPECT_EQ(e.pulses.out.bytes[decoded_block::MARKS_AT], 0);
        EXPECT_EQ(e.pulses.out.files, 1u);
        release_decoded_blocks(e.pulses.out);
    }
}

// Every second sample of a stereo frame: the channel is read by its stride.
TEST(PulseDecoder, ReadsOneChannelOfInterleavedFrames)
{
    const std::vector<float> mono = render({.what = "clean"}, header_block, 3223);
    std::vector<float> frames;
    for (const float x : mono)
        frames.insert(frames.end(), {0.0f, x});
    edge_finder e;
    start_edge_finder(e, 44100);
    take_samples(e, frames.data() + 1, mono.size(), 2);
    end_samples(e);
    EXPECT_EQ(blocks_of(e.pulses.out), std::vector<std::vector<std::uint8_t>>{header_block});
    release_decoded_blocks(e.pulses.out);
}

void hand_pulses(pulse_decoder& d, std::size_t pilot, const std::vector<std::uint8_t>& bytes, std::size_t bits_cut = 0)
{
    double at = 0;
    const auto pulse = [&](double t) { take_pulse(d, t, 1.0f, at += t / 79.4); };
    for (std::size_t i = 0; i < pilot; ++i)
        pulse(rom_pulse::PILOT);
    pulse(rom_pulse::SYNC_1);
    pulse(rom_pulse::SYNC_2);
    std::size_t bits = bytes.size() * 8 - bits_cut;
    for (const std::uint8_t b : bytes)
        for (int bit = 7; bit >= 0 && bits > 0; --bit, --bits) {
            pulse((b >> bit & 1) != 0 ? rom_pulse::ONE : rom_pulse::ZERO);
            pulse((b >> bit & 1) != 0 ? rom_pulse::ONE : rom_pulse::ZERO);
        }
}

// A pilot the ROM would not take is none; a block the signal ends in is cut
// short unless it is whole by its checksum.
TEST(PulseDecoder, TellsABlockFromAToneAndACutOne)
{
    const struct {
        const char* what;
        std::size_t pilot;
        std::size_t bits_cut;
        std::size_t bytes;
        bool cut_short;
    } cases[] = {
        {"a pilot of 256 pulses", 256, 0, 19, false},
        {"a pilot of 100 pulses: no block", 100, 0, 0, false},
        {"ending with its last bit", 3223, 0, 19, false},
        {"ending inside its checksum", 3223, 3, 18, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        pulse_decoder d;
        start_pulse_decoder(d, 44100);
        hand_pulses(d, c.pilot, header_block, c.bits_cut);
        end_pulses(d);
        const auto blocks = blocks_of(d.out);
        ASSERT_EQ(blocks.size(), c.bytes > 0 ? 1u : 0u);
        if (c.bytes > 0) {
            EXPECT_EQ(blocks[0], std::vector<std::uint8_t>(header_block.begin(), header_block.begin() + static_cast<long>(c.bytes)));
            EXPECT_EQ(d.out.bytes[decoded_block::MARKS_AT] == decoded_block::CUT_SHORT, c.cut_short);
        }
        release_decoded_blocks(d.out);
    }
}

// A steady tone of another loader's speed is heard, and no block is made of it.
TEST(PulseDecoder, HearsATurboPilotAsAToneOnly)
{
    pulse_decoder d;
    start_pulse_decoder(d, 44100);
    double at = 0;
    for (int i = 0; i < 2000; ++i)
        take_pulse(d, 800, 1.0f, at += 10);
    end_pulses(d);
    EXPECT_TRUE(d.heard_tone);
    EXPECT_EQ(d.out.size, 0u);
    release_decoded_blocks(d.out);
}

}  // namespace
