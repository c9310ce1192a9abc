#include "pulse_decoder.h"

#include "bytes.h"
#include "medium_files.h"
#include "recording_layouts.h"
#include "tape_layouts.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace {

// A pilot tone of at least this many pulses is one, each within the share
// of the tone's mean: the ROM needs 256 pairs of them, a tone of any speed
// from the ROM's own less 35% to its own and 50% more.
constexpr std::size_t PILOT_PULSES = 256;
constexpr double PILOT_SHORTEST = rom_pulse::PILOT * 0.65;
constexpr double PILOT_LONGEST = rom_pulse::PILOT * 1.5;
constexpr double PILOT_SPREAD = 0.25;
// Any steady tone: a loader's pilot at a speed of its own.
constexpr double TONE_SHORTEST = 150;
constexpr double TONE_LONGEST = 20000;
// The most bytes a block holds: the ROM's length word and its flag and checksum.
constexpr std::size_t LONGEST_BLOCK = 0xFFFF + 2;

constexpr float HIGH_PASS_HZ = 40;       // below the pilot's 800 Hz by far, above a drifting DC level
constexpr float ENVELOPE_MS = 20;        // the peak's memory
constexpr float EDGE_SHARE = 0.25f;      // of the recent peak, the height that makes a crossing an edge
constexpr float QUIET = 0.002f;          // a peak below this is silence: no edge
constexpr float FADED = 0.3f;            // a pulse lower than this share of its block's is no longer the block's
// A gap inside a block ends once this many pulses of its bits come, the block
// once a second has passed or a pilot tone has begun.
constexpr unsigned RESUMING_PULSES = 32;
constexpr double LONGEST_GAP_MS = 1000;
constexpr std::size_t PILOT_AFTER_GAP = 64;
// The share by which the two pulses of a bit may differ, and a sample more:
// at 8 kHz an edge may be half a sample off either way.
constexpr double UNLIKE_HALVES = 0.3;

bool grow(decoded_blocks& out, std::size_t more)
{
    if (out.out_of_memory)
        return false;
    if (out.size + more <= out.capacity)
        return true;
    // a recording is read as a stream, whatever its length; what it decodes to
    // is kept, and held to the bound of a medium read whole
    if (out.size + more > MEDIUM_LIMIT) {
        out.out_of_memory = out.too_large = true;
        return false;
    }
    const std::size_t capacity = std::max({out.capacity * 2, out.size + more, std::size_t{4096}});
    auto* grown = static_cast<std::uint8_t*>(std::realloc(out.bytes, capacity));
    if (grown == nullptr) {
        out.out_of_memory = true;
        return false;
    }
    out.bytes = grown;
    out.capacity = capacity;
    return true;
}

void store_u32(std::uint8_t* at, std::uint64_t value)
{
    for (int i = 0; i < 4; ++i)
        at[i] = static_cast<std::uint8_t>(value >> (8 * i) & 0xFF);
}

void begin_block(pulse_decoder& d)
{
    d.phase = pulse_decoder::DATA;
    d.zero_pair = 2 * rom_pulse::ZERO * d.pilot / rom_pulse::PILOT;
    d.one_pair = 2 * d.zero_pair;
    d.first_half = 0;
    d.bits = 0;
    d.bit_count = 0;
    d.block_at = d.out.size;
    d.block_level = d.level;
    d.bit_bytes = false;
    d.gaps = 0;
    if (!grow(d.out, decoded_block::HEADER_SIZE))
        return;
    std::uint8_t* header = d.out.bytes + d.block_at;
    store_u32(header + decoded_block::LENGTH_AT, 0);
    const double ms = std::min(d.pilot_start / d.samples_per_ms, 4294967295.0);
    store_u32(header + decoded_block::TIME_AT, static_cast<std::uint64_t>(ms));
    header[decoded_block::MARKS_AT] = 0;
    d.out.size += decoded_block::HEADER_SIZE;
}

std::uint8_t byte_of_bits(const std::uint8_t* bits, std::size_t at)
{
    unsigned byte = 0;
    for (std::size_t i = 0; i < 8; ++i)
        byte = byte << 1 | bits[at + i];
    return static_cast<std::uint8_t>(byte);
}

// How much a stretch of bits, from skip on, looks like GENS source records:
// the ends of records followed by a line number and text up to the next.
std::size_t record_likeness(const std::uint8_t* bits, std::size_t count, std::size_t skip)
{
    constexpr std::uint8_t END = 0x0D;
    constexpr std::size_t LONGEST_TEXT = 79;
    std::size_t score = 0;
    const std::size_t bytes = (count - skip) / 8;
    const auto at = [&](std::size_t k) { return byte_of_bits(bits, skip + 8 * k); };
    for (std::size_t k = 0; k + 4 < bytes; ++k) {
        if (at(k) != END || at(k + 2) > 0x7F)
            continue;
        for (std::size_t t = k + 3; t < bytes && t - k - 3 <= LONGEST_TEXT; ++t) {
            const std::uint8_t b = at(t);
            if (b == END) {
                ++score;
                break;
            }
            if (b < 0x20 && b != 0x09)
                break;
        }
    }
    return score;
}

// The bits since the last gap as bytes. The last stretch of a block ends
// with the last bit of its checksum, which aligns it; one between two gaps
// is aligned as its bytes look most like records of GENS source, the one
// kind of data whose damage this program mends.
void pack_bits(pulse_decoder& d, bool last)
{
    if (!d.bit_bytes || d.out.out_of_memory)
        return;
    std::uint8_t* bits = d.out.bytes + d.segment_at;
    const std::size_t count = d.out.size - d.segment_at;
    std::size_t skip = count % 8;
    if (!last) {
        std::size_t best = 0;
        for (std::size_t s = 0; s < 8 && s < count; ++s)
            if (const std::size_t score = record_likeness(bits, count, s); score > best) {
                best = score;
                skip = s;
            }
    }
    std::size_t bytes = 0;
    for (std::size_t at = skip; at + 8 <= count; at += 8)
        bits[bytes++] = byte_of_bits(bits, at);
    d.out.size = d.segment_at + bytes;
    d.bit_bytes = false;
}

std::size_t block_size(const pulse_decoder& d) { return d.out.size - d.block_at - decoded_block::HEADER_SIZE; }

// A block of no byte is none; a block the signal ends in is cut short
// unless its checksum shows it whole.
void end_block(pulse_decoder& d, bool signal_ended)
{
    d.phase = pulse_decoder::PILOT;
    d.pilot_pulses = 0;
    if (d.out.out_of_memory)
        return;
    const std::size_t size = block_size(d);
    if (size == 0) {
        d.out.size = d.block_at;
        return;
    }
    if (!grow(d.out, d.gaps * decoded_block::GAP_SIZE))
        return;
    std::uint8_t* header = d.out.bytes + d.block_at;
    const std::uint8_t* block = header + decoded_block::HEADER_SIZE;
    for (unsigned i = 0; i < d.gaps; ++i) {
        store_u32(d.out.bytes + d.out.size, d.gap_before[i]);
        store_u32(d.out.bytes + d.out.size + 4, d.gap_ms[i]);
        d.out.size += decoded_block::GAP_SIZE;
    }
    header[decoded_block::GAPS_AT] = static_cast<std::uint8_t>(d.gaps);
    header[decoded_block::GAPS_AT + 1] = 0;
    store_u32(header + decoded_block::LENGTH_AT, size);
    store_u32(header + decoded_block::END_AT, static_cast<std::uint64_t>(std::min(d.last_end / d.samples_per_ms, 4294967295.0)));
    const std::uint8_t xor_all = xor_bytes({block, size});
    // with gaps in it, its checksum fails by them: a cut after the last shows as damage to the end
    if (signal_ended && d.gaps == 0 && (xor_all != 0 || size < 2))
        header[decoded_block::MARKS_AT] |= decoded_block::CUT_SHORT;
    const bool header_block = size == rom_block::HEADER_SIZE && block[rom_block::FLAG_AT] == rom_block::HEADER_FLAG;
    if (header_block || !d.out.header_last)
        ++d.out.files;
    d.out.header_last = header_block;
}

void take_bit(pulse_decoder& d, double pair)
{
    const bool one = pair > (d.zero_pair + d.one_pair) / 2;
    // the bit lengths follow the tape's speed as it drifts
    if (one)
        d.one_pair += (pair - d.one_pair) / 8;
    else
        d.zero_pair += (pair - d.zero_pair) / 8;
    if (d.bit_bytes) {
        if (!grow(d.out, 1))
            return end_block(d, false);
        d.out.bytes[d.out.size++] = one ? 1 : 0;
        if ((d.out.size - d.segment_at) / 8 + (d.segment_at - d.block_at - decoded_block::HEADER_SIZE) >= LONGEST_BLOCK) {
            pack_bits(d, true);
            end_block(d, false);
        }
        return;
    }
    d.bits = d.bits << 1 | (one ? 1u : 0u);
    if (++d.bit_count < 8)
        return;
    d.bit_count = 0;
    if (!grow(d.out, 1))
        return end_block(d, false);
    d.out.bytes[d.out.size++] = static_cast<std::uint8_t>(d.bits & 0xFF);
    d.bits = 0;
    if (block_size(d) == LONGEST_BLOCK)
        end_block(d, false);
}

// A signal that falls to its middle level after its last pulse, instead of
// passing it, ends that pulse with no edge: the bit whose first half came is
// taken as two equal halves.
void finish_last_bit(pulse_decoder& d)
{
    if ((d.phase == pulse_decoder::DATA || d.phase == pulse_decoder::GAP) && d.first_half != 0) {
        d.phase = pulse_decoder::DATA;
        take_bit(d, 2 * d.first_half);
    }
    d.first_half = 0;
}

// The block ended where its signal stopped: what came after was no more of it.
void end_block_at_gap(pulse_decoder& d, bool signal_ended)
{
    finish_last_bit(d);
    if (d.phase == pulse_decoder::PILOT)
        return;  // the last bit made the block its longest
    pack_bits(d, true);
    end_block(d, signal_ended);
}

// A dropout, a stretch of noise: the block may go on after it.
void open_gap(pulse_decoder& d)
{
    d.phase = pulse_decoder::GAP;
    d.gap_start = d.last_end;
    d.resumed_count = 0;
    d.pilot_pulses = 0;
}

// The block's bits came back: what was lost is a gap in it, which the bits
// after it show where it ended. Their pulses pair as their halves match.
void close_gap(pulse_decoder& d)
{
    pack_bits(d, false);
    if (d.gaps == std::size(d.gap_before) || !grow(d.out, RESUMING_PULSES)) {
        d.resumed_count = 0;
        return end_block_at_gap(d, false);
    }
    d.gap_before[d.gaps] = static_cast<std::uint32_t>(block_size(d));
    d.gap_ms[d.gaps++] = static_cast<std::uint32_t>(std::min(d.gap_start / d.samples_per_ms, 4294967295.0));
    d.bits = 0;
    d.bit_count = 0;
    d.first_half = 0;
    d.bit_bytes = true;
    d.segment_at = d.out.size;
    double even = 0, odd = 0;
    for (unsigned i = 0; i + 1 < d.resumed_count; ++i)
        (i % 2 == 0 ? even : odd) += std::fabs(d.resumed[i] - d.resumed[i + 1]);
    d.phase = pulse_decoder::DATA;
    for (unsigned i = odd < even ? 1 : 0; i < d.resumed_count && d.phase == pulse_decoder::DATA; ++i) {
        if (d.first_half == 0) {
            d.first_half = d.resumed[i];
        } else {
            take_bit(d, d.first_half + d.resumed[i]);
            d.first_half = 0;
        }
    }
    d.resumed_count = 0;
}

void hear_tone(pulse_decoder& d, double t_states)
{
    if (d.tone_pulses > 0 && std::fabs(t_states - d.tone) <= PILOT_SPREAD * d.tone) {
        d.tone += (t_states - d.tone) / 16;
        d.heard_tone = d.heard_tone || ++d.tone_pulses >= PILOT_PULSES;
    } else {
        d.tone_pulses = t_states >= TONE_SHORTEST && t_states <= TONE_LONGEST ? 1 : 0;
        d.tone = t_states;
    }
}

void take_pilot(pulse_decoder& d, double t_states, float height, double start)
{
    const bool pilot_like = t_states >= PILOT_SHORTEST && t_states <= PILOT_LONGEST;
    if (pilot_like && d.pilot_pulses > 0 && std::fabs(t_states - d.pilot) <= PILOT_SPREAD * d.pilot) {
        ++d.pilot_pulses;
        d.pilot += (t_states - d.pilot) / static_cast<double>(std::min<std::size_t>(d.pilot_pulses, 32));
        d.level += (height - d.level) / 16;
        return;
    }
    if (d.pilot_pulses >= PILOT_PULSES && t_states >= 0.1 * d.pilot && t_states <= 0.6 * d.pilot) {
        d.phase = pulse_decoder::SYNC;
        d.sync_1 = t_states;
        return;
    }
    d.pilot_pulses = pilot_like ? 1 : 0;
    d.pilot = t_states;
    d.pilot_start = start;
    d.level = height;
}

void judge_pulse(pulse_decoder& d, double t_states, float height, double end);

}  // namespace

void start_pulse_decoder(pulse_decoder& d, double sample_rate)
{
    d = pulse_decoder{};
    d.samples_per_ms = sample_rate / 1000;
    d.t_states_per_sample = rom_pulse::CLOCK / sample_rate;
}

void take_pulse(pulse_decoder& d, double t_states, float height, double end)
{
    hear_tone(d, t_states);
    judge_pulse(d, t_states, height, end);
    d.last_end = end;
}

namespace {

void judge_pulse(pulse_decoder& d, double t_states, float height, double end)
{
    const double start = end - t_states * d.samples_per_ms * 1000 / rom_pulse::CLOCK;
    switch (d.phase) {
    case pulse_decoder::PILOT:
        return take_pilot(d, t_states, height, start);
    case pulse_decoder::SYNC: {
        const double both = d.sync_1 + t_states;
        if (both >= 0.45 * d.pilot && both <= 0.85 * d.pilot && t_states <= 0.6 * d.pilot)
            return begin_block(d);
        d.phase = pulse_decoder::PILOT;
        // a pilot pulse that a click parted in two: the tone goes on
        if (std::fabs(both - d.pilot) <= PILOT_SPREAD * d.pilot)
            return;
        d.pilot_pulses = 0;
        return take_pilot(d, t_states, height, start);
    }
    case pulse_decoder::DATA:
        // silence, a pause or the next pilot: the block is over
        if (height < FADED * d.block_level || t_states > 0.75 * d.one_pair || t_states < 0.15 * d.zero_pair) {
            open_gap(d);
            return;
        }
        if (d.first_half == 0) {
            d.first_half = t_states;
            return;
        }
        // the two halves of a bit are alike: a click or a lost edge has put the pulses out of step
        if (std::fabs(d.first_half - t_states) > UNLIKE_HALVES * std::max(d.first_half, t_states) + d.t_states_per_sample) {
            open_gap(d);
            d.resumed[d.resumed_count++] = t_states;
            return;
        }
        take_bit(d, d.first_half + t_states);
        d.first_half = 0;
        return;
    case pulse_decoder::GAP:
        if (height >= FADED * d.block_level && t_states >= 0.3 * d.zero_pair && t_states <= 0.56 * d.one_pair) {
            d.resumed[d.resumed_count++] = t_states;
            if (d.resumed_count == RESUMING_PULSES)
                close_gap(d);
            return;
        }
        d.resumed_count = 0;
        take_pilot(d, t_states, height, start);
        if (d.pilot_pulses >= PILOT_AFTER_GAP || end - d.gap_start > LONGEST_GAP_MS * d.samples_per_ms) {
            const std::size_t pilot_pulses = d.pilot_pulses;
            end_block_at_gap(d, false);
            d.pilot_pulses = pilot_pulses;
        }
        return;
    }
}

}  // namespace

void end_pulses(pulse_decoder& d)
{
    // a block the signal ends in is cut short; one in whose gap it ends had ended before
    if (d.phase == pulse_decoder::DATA || d.phase == pulse_decoder::GAP)
        end_block_at_gap(d, d.phase == pulse_decoder::DATA);
    d.phase = pulse_decoder::PILOT;
}

void release_decoded_blocks(decoded_blocks& blocks)
{
    std::free(blocks.bytes);
    blocks = decoded_blocks{};
}

void start_edge_finder(edge_finder& e, double sample_rate)
{
    e = edge_finder{};
    e.t_states_per_sample = rom_pulse::CLOCK / sample_rate;
    const double rc = 1 / (2 * 3.14159265358979 * HIGH_PASS_HZ);
    e.high_pass = static_cast<float>(rc / (rc + 1 / sample_rate));
    e.envelope_decay = static_cast<float>(1 - 1000 / (ENVELOPE_MS * sample_rate));  // exp(-x) for a small x
    start_pulse_decoder(e.pulses, sample_rate);
}

void take_samples(edge_finder& e, const float* samples, std::size_t count, std::size_t stride)
{
    float before = e.filtered;
    for (std::size_t i = 0; i < count; ++i, samples += stride, ++e.at) {
        const float x = *samples;
        const float y = e.high_pass * (before + x - e.input_before);
        e.input_before = x;
        const float height = std::fabs(y);
        e.envelope = std::max(height, e.envelope * e.envelope_decay);
        e.peak = std::max(e.peak, height);
        if ((y >= 0) != (before >= 0))
            e.crossing = static_cast<double>(e.at) - 1 + static_cast<double>(before / (before - y));
        const float edge_height = std::max(EDGE_SHARE * e.envelope, QUIET);
        const int side = y > edge_height ? 1 : y < -edge_height ? -1 : e.side;
        if (side != e.side) {
            const double edge = e.crossing > e.last_edge ? e.crossing : static_cast<double>(e.at);
            if (e.side != 0)
                take_pulse(e.pulses, (edge - e.last_edge) * e.t_states_per_sample, e.peak, edge);
            e.side = side;
            e.last_edge = edge;
            e.peak = height;
        }
        before = y;
    }
    e.filtered = before;
}

void end_samples(edge_finder& e) { end_pulses(e.pulses); }
