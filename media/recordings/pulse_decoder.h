// The ROM's standard tape encoding out of a recorded signal, in two steps
// that each keep a few numbers of state: the samples of one channel become
// pulses (the time between two edges), and the pulses become blocks. Both
// take their input as it comes, so that a recording of any length costs its
// blocks' bytes and no more.
//
// The ROM's loader judges each pulse against the ones before it, and so does
// this one: the pilot tone just heard sets the speed of the block after it,
// and the lengths of its bits follow the tape as it drifts. A pulse is
// measured in T-states of the Spectrum's 3.5 MHz clock.
#pragma once

#include "tape_wav.h"

#include <cstddef>
#include <cstdint>

// The ROM's pulses, in T-states, as the WAV srcpack writes plays them.
namespace rom_pulse {
inline constexpr double PILOT = tape_wav::PILOT_PULSE;
inline constexpr double SYNC_1 = tape_wav::SYNC_1_PULSE;
inline constexpr double SYNC_2 = tape_wav::SYNC_2_PULSE;
inline constexpr double ZERO = tape_wav::ZERO_PULSE;
inline constexpr double ONE = tape_wav::ONE_PULSE;
inline constexpr double CLOCK = tape_wav::CLOCK;
}  // namespace rom_pulse

// Blocks as they are decoded, in the decoded_block layout (recording_layouts.h).
struct decoded_blocks {
    std::uint8_t* bytes;  // malloc'd
    std::size_t size;
    std::size_t capacity;
    bool out_of_memory;   // no more is kept: no memory, or too_large
    bool too_large;       // the blocks came to more than a medium read whole may hold
    std::size_t files;    // blocks that start a file: a header, or data after none
    bool header_last;     // the last block was a header
};

// The blocks of one channel out of its pulses.
struct pulse_decoder {
    double samples_per_ms;
    double t_states_per_sample;
    enum : std::uint8_t { PILOT, SYNC, DATA, GAP } phase;
    std::size_t pilot_pulses;  // of the tone under way
    double pilot;              // its pulses' mean length
    double pilot_start;        // the sample it started at
    float level;               // its pulses' mean height
    double sync_1;
    double zero_pair;          // the length of two pulses of a 0 bit, and of a 1 bit, as the block goes on
    double one_pair;
    double first_half;         // the first pulse of a bit, or 0 before it
    unsigned bits;             // of the byte under way, from its top bit
    unsigned bit_count;
    std::size_t block_at;      // where the block under way starts in out
    double last_end;           // the sample the last pulse ended at
    float block_level;         // the height of the pilot before the block under way
    // A block's gaps: after the first, each bit is kept as a byte of 0 or 1
    // until the stretch it is in ends, and then packed as its alignment shows.
    bool bit_bytes;
    std::size_t segment_at;    // where the bits since the last gap start in out
    unsigned gaps;
    std::uint32_t gap_before[64];  // the byte of the block each falls before
    std::uint32_t gap_ms[64];
    double gap_start;          // the sample the gap under way started at
    double resumed[32];        // bit-like pulses since, the block's own if enough come
    unsigned resumed_count;
    std::size_t tone_pulses;   // of any steady tone, a turbo loader's among them
    double tone;
    bool heard_tone;
    decoded_blocks out;
};

void start_pulse_decoder(pulse_decoder& d, double sample_rate);
// A pulse of t_states that ended at sample end, height its peak.
void take_pulse(pulse_decoder& d, double t_states, float height, double end);
// The end of the signal: a block under way ends there, cut short unless whole.
void end_pulses(pulse_decoder& d);
void release_decoded_blocks(decoded_blocks& blocks);

// The edges of one channel's samples, each sample -1 to 1: the signal is
// taken off its DC level, as a Spectrum's AC-coupled input takes it, and an
// edge is where it crosses the middle on its way to a height that a share of
// its recent peak sets, so that neither its level nor noise near the middle
// moves it.
struct edge_finder {
    double t_states_per_sample;
    float high_pass;     // the filter's gain per sample
    float input_before;  // the sample before, as it came
    float filtered;      // the sample before, off its DC level
    float envelope;      // the recent peak
    float envelope_decay;
    float peak;          // the pulse under way's
    int side;            // +1 above the middle, -1 below, 0 before the first edge
    double crossing;     // where it last crossed the middle, in samples
    double last_edge;
    std::uint64_t at;    // samples seen
    pulse_decoder pulses;
};

void start_edge_finder(edge_finder& e, double sample_rate);
// count samples, each stride floats after the one before.
void take_samples(edge_finder& e, const float* samples, std::size_t count, std::size_t stride);
void end_samples(edge_finder& e);
