// A tape as the sound a Spectrum loads: the ROM's blocks as pulses, in a WAV
// file to play into the EAR socket. The bytes depend on the blocks alone, so
// every program that makes one makes the same file.
//
// WAV file (RIFF), all numbers little-endian:
//
//   0    4    "RIFF"
//   4    4    36 + data length: the bytes after this field
//   8    4    "WAVE"
//   12   4    "fmt "
//   16   4    16, the fmt chunk's length
//   20   2    1, PCM
//   22   2    1 channel
//   24   4    44,100 samples a second
//   28   4    44,100 bytes a second
//   32   2    1 byte a sample
//   34   2    8 bits a sample, unsigned: 0x80 is silence
//   36   4    "data"
//   40   4    data length: one byte a sample
//   44        the samples
//
// The samples: half a second of silence; for each block a pilot tone of
// 2,168 T-state pulses (8,063 before a header, 3,223 before data), the sync
// pulses of 667 and 735, each bit as two pulses of 855 (0) or 1,710 (1),
// the flag byte first and each byte's high bit first; a closing pulse of
// 3,500 (1 ms); then a second of silence. Pulses are 0xC0 and 0x40 in turn,
// each block's first one 0xC0. A block's pulses are odd in number, so its
// last one is 0xC0: the ROM times the last bit up to the fall that ends it,
// which silence (0x80, no lower than the threshold of a loader that compares
// with the middle) would never give; the closing pulse, 0x40, does.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

namespace tape_wav {
inline constexpr std::string_view RIFF_SIGNATURE = "RIFF";
inline constexpr std::size_t RIFF_SIZE_AT = 4;
inline constexpr std::string_view WAVE_SIGNATURE = "WAVE";
inline constexpr std::size_t FMT_CHUNK_AT = 12;
inline constexpr std::size_t DATA_CHUNK_AT = 36;
inline constexpr std::size_t DATA_LENGTH_AT = 40;
inline constexpr std::size_t HEADER_SIZE = 44;
inline constexpr std::uint32_t RIFF_SIZE_EXTRA = HEADER_SIZE - 8;  // from "WAVE" to the samples

inline constexpr std::uint32_t SAMPLE_RATE = 44'100;
inline constexpr std::uint32_t CLOCK = 3'500'000;  // T-states a second, as the ROM's timings count them

inline constexpr std::uint8_t SILENCE = 0x80;
inline constexpr std::uint8_t HIGH = 0xC0;
inline constexpr std::uint8_t LOW = 0x40;

inline constexpr std::uint32_t LEAD_SAMPLES = SAMPLE_RATE / 2;  // before the first block
inline constexpr std::uint32_t GAP_SAMPLES = SAMPLE_RATE;       // after each block

// A block whose flag byte has this bit clear (a header's, 0x00) has the long
// pilot, as the ROM saves it.
inline constexpr std::uint8_t DATA_FLAG_BIT = 0x80;
inline constexpr unsigned HEADER_PILOT_PULSES = 8063;
inline constexpr unsigned DATA_PILOT_PULSES = 3223;
inline constexpr unsigned PILOT_PULSE = 2168;  // T-states
inline constexpr unsigned SYNC_1_PULSE = 667;
inline constexpr unsigned SYNC_2_PULSE = 735;
inline constexpr unsigned ZERO_PULSE = 855;
inline constexpr unsigned ONE_PULSE = 1710;
inline constexpr unsigned CLOSING_PULSE = 3500;
}  // namespace tape_wav

// A block as the ROM saves it: flag byte, body, checksum.
using tape_block = std::span<const std::uint8_t>;

// Where the WAV's bytes go, in order, in pieces of at most a few KiB. (A
// function and its context: a virtual call would bring in the C++ runtime.)
struct wav_sink {
    void (*write)(void* context, std::span<const std::uint8_t> bytes);
    void* context;
};

// The number of samples, one byte each, of these blocks' WAV.
std::uint64_t wav_data_length(std::span<const tape_block> blocks);

// The whole WAV file of these blocks, header first. Blocks whose samples pass
// 4 GiB cannot be a WAV: the caller keeps within that (a TAP file's two
// blocks of at most 64 KiB come to some 22 MB).
void write_tape_wav(std::span<const tape_block> blocks, wav_sink sink);
