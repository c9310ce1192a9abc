// The pulses of the ROM's saving routine, sampled at 44.1 kHz.
#include "tape_wav.h"

#include "bytes.h"

#include <algorithm>
#include <cstring>

namespace {

using namespace tape_wav;

// Walks the samples of a tape: counts them, or writes them to a sink through
// a buffer. A pulse lasts its T-states in samples, rounded down; what the
// rounding drops is carried into the next pulse, so that the tape keeps the
// ROM's timing over any length and no pulse is more than a sample off.
class sampler {
public:
    explicit sampler(const wav_sink* sink) : sink_(sink) {}

    void silence(std::uint64_t samples) { put(SILENCE, samples); }

    void block(tape_block bytes)
    {
        high_ = true;
        const unsigned pilot = !bytes.empty() && (bytes[0] & DATA_FLAG_BIT) == 0 ? HEADER_PILOT_PULSES : DATA_PILOT_PULSES;
        for (unsigned i = 0; i < pilot; ++i)
            pulse(PILOT_PULSE);
        pulse(SYNC_1_PULSE);
        pulse(SYNC_2_PULSE);
        for (const std::uint8_t byte : bytes)
            for (unsigned bit = 0x80; bit != 0; bit >>= 1) {
                const unsigned length = (byte & bit) != 0 ? ONE_PULSE : ZERO_PULSE;
                pulse(length);
                pulse(length);
            }
        pulse(CLOSING_PULSE);
        silence(GAP_SAMPLES);
    }

    std::uint64_t samples() const { return samples_; }

    void flush()
    {
        if (sink_ != nullptr && filled_ > 0)
            sink_->write(sink_->context, std::span(buffer_, filled_));
        filled_ = 0;
    }

private:
    void pulse(unsigned t_states)
    {
        carry_ += std::uint64_t{t_states} * SAMPLE_RATE;
        put(high_ ? HIGH : LOW, carry_ / CLOCK);
        carry_ %= CLOCK;
        high_ = !high_;
    }

    void put(std::uint8_t level, std::uint64_t count)
    {
        samples_ += count;
        if (sink_ == nullptr)
            return;
        while (count > 0) {
            if (filled_ == sizeof buffer_)
                flush();
            const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(count, sizeof buffer_ - filled_));
            std::memset(buffer_ + filled_, level, n);
            filled_ += n;
            count -= n;
        }
    }

    const wav_sink* sink_;       // null: the samples are only counted
    std::uint64_t samples_ = 0;  // so far
    std::uint64_t carry_ = 0;    // T-states × SAMPLE_RATE not yet a whole sample
    bool high_ = true;           // the level of the next pulse
    std::uint8_t buffer_[4096];
    std::size_t filled_ = 0;
};

void walk_tape(std::span<const tape_block> blocks, sampler& s)
{
    s.silence(LEAD_SAMPLES);
    for (const tape_block& b : blocks)
        s.block(b);
}

void store_u16(std::uint8_t* at, unsigned value) { store_word(std::span(at, 2), value); }

void store_u32(std::uint8_t* at, std::uint32_t value)
{
    store_u16(at, value & 0xFFFF);
    store_u16(at + 2, value >> 16);
}

}  // namespace

std::uint64_t wav_data_length(std::span<const tape_block> blocks)
{
    sampler counter(nullptr);
    walk_tape(blocks, counter);
    return counter.samples();
}

void write_tape_wav(std::span<const tape_block> blocks, wav_sink sink)
{
    const auto data_length = static_cast<std::uint32_t>(wav_data_length(blocks));
    std::uint8_t header[HEADER_SIZE];
    std::memcpy(header, RIFF_SIGNATURE.data(), 4);
    store_u32(header + RIFF_SIZE_AT, RIFF_SIZE_EXTRA + data_length);
    std::memcpy(header + 8, WAVE_SIGNATURE.data(), 4);
    std::memcpy(header + FMT_CHUNK_AT, "fmt ", 4);
    store_u32(header + FMT_CHUNK_AT + 4, 16);
    store_u16(header + FMT_CHUNK_AT + 8, 1);                // PCM
    store_u16(header + FMT_CHUNK_AT + 10, 1);               // channels
    store_u32(header + FMT_CHUNK_AT + 12, SAMPLE_RATE);
    store_u32(header + FMT_CHUNK_AT + 16, SAMPLE_RATE);     // bytes a second
    store_u16(header + FMT_CHUNK_AT + 20, 1);               // bytes a sample, all channels
    store_u16(header + FMT_CHUNK_AT + 22, 8);               // bits a sample
    std::memcpy(header + DATA_CHUNK_AT, "data", 4);
    store_u32(header + DATA_LENGTH_AT, data_length);
    sink.write(sink.context, std::span(header));
    sampler writer(&sink);
    walk_tape(blocks, writer);
    writer.flush();
}
