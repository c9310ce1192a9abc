// Layouts of the recordings of a tape's sound: WAV (RIFF) and CSW. All
// numbers little-endian.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

// WAV: "RIFF", a length, "WAVE", then chunks, each a 4-byte ID, a 32-bit
// length and that many bytes, padded to an even length.
//
//   fmt  chunk:  0  2  format tag (1 PCM, 3 IEEE float, 0xFFFE extensible)
//                2  2  channels
//                4  4  samples per second
//                8  4  bytes per second
//               12  2  bytes per frame (block align)
//               14  2  bits per sample
//               16  2  size of the extension (extensible: 22)
//               18  2  valid bits            } extensible only
//               20  4  channel mask          }
//               24  16 subformat GUID, whose first word is the format tag
//   data chunk: the frames, each a sample of every channel in turn
namespace wav {
inline constexpr std::string_view RIFF = "RIFF";
inline constexpr std::string_view WAVE = "WAVE";
inline constexpr std::size_t WAVE_AT = 8;
inline constexpr std::size_t RIFF_HEADER_SIZE = 12;
inline constexpr std::size_t CHUNK_HEADER_SIZE = 8;
inline constexpr std::string_view FMT_ID = "fmt ";
inline constexpr std::string_view DATA_ID = "data";

inline constexpr std::size_t FORMAT_TAG_AT = 0;
inline constexpr std::size_t CHANNELS_AT = 2;
inline constexpr std::size_t RATE_AT = 4;
inline constexpr std::size_t BLOCK_ALIGN_AT = 12;
inline constexpr std::size_t BITS_AT = 14;
inline constexpr std::size_t FMT_SIZE = 16;
inline constexpr std::size_t SUBFORMAT_AT = 24;
inline constexpr std::size_t EXTENSIBLE_FMT_SIZE = 40;

inline constexpr unsigned PCM = 1;
inline constexpr unsigned IEEE_FLOAT = 3;
inline constexpr unsigned EXTENSIBLE = 0xFFFE;

// A data length a recorder that never finished its header leaves: to the end of the file.
inline constexpr std::uint32_t UNFINISHED_LENGTH = 0xFFFFFFFF;
}  // namespace wav

// CSW: the signature, a version, and the lengths of the pulses, each the
// number of samples one level lasts: one byte, or 0 and a 32-bit count.
//
// Version 1:                         Version 2:
//   0x17 1  major (1)                  0x17 1  major (2)
//   0x18 1  minor                      0x18 1  minor
//   0x19 2  sample rate                0x19 4  sample rate
//   0x1B 1  compression (1: RLE)       0x1D 4  pulses in all
//   0x1C 1  flags (bit 0: starts high) 0x21 1  compression (1: RLE, 2: Z-RLE, a zlib stream of the RLE)
//   0x1D 3  reserved                   0x22 1  flags
//   0x20    the pulses                 0x23 1  length of the extension
//                                      0x24 16 the encoding application
//                                      0x34    the extension, then the pulses
namespace csw {
inline constexpr std::string_view SIGNATURE = "Compressed Square Wave\x1A";
inline constexpr std::size_t MAJOR_AT = 0x17;
inline constexpr std::size_t V1_RATE_AT = 0x19;
inline constexpr std::size_t V1_COMPRESSION_AT = 0x1B;
inline constexpr std::size_t V1_PULSES_AT = 0x20;
inline constexpr std::size_t V2_RATE_AT = 0x19;
inline constexpr std::size_t V2_PULSE_COUNT_AT = 0x1D;
inline constexpr std::size_t V2_COMPRESSION_AT = 0x21;
inline constexpr std::size_t V2_EXTENSION_SIZE_AT = 0x23;
inline constexpr std::size_t V2_EXTENSION_AT = 0x34;
inline constexpr std::uint8_t RLE = 1;
inline constexpr std::uint8_t Z_RLE = 2;
static_assert(SIGNATURE.size() == MAJOR_AT);
}  // namespace csw

// The blocks decoded from a recording, as srcunpack walks them in place of a
// tape image's: each block a header of its own, then its bytes.
//
//   0  4  the block's length in bytes
//   4  4  where its pilot tone starts, in milliseconds from the start
//   8  4  where its last pulse ends
//  12  1  marks: CUT_SHORT, the recording ends inside it; MENDED, its GENS source mended;
//         JOINED, the data of a file saved twice, made whole from its two copies
//  13  2  its gaps: stretches of signal lost inside it (a dropout, noise)
//  15     the bytes, flag to checksum, each gap's bytes left out
//         then, as the decoder leaves them, a gap a GAP_SIZE entry: the
//         byte it falls before (32 bits) and its time in milliseconds (32
//         bits); once the GENS source of a block is MENDED, none: the count
//         is then that of the stretches its text marks as damaged
namespace decoded_block {
inline constexpr std::size_t LENGTH_AT = 0;
inline constexpr std::size_t TIME_AT = 4;
inline constexpr std::size_t END_AT = 8;
inline constexpr std::size_t MARKS_AT = 12;
inline constexpr std::size_t GAPS_AT = 13;
inline constexpr std::size_t HEADER_SIZE = 15;
inline constexpr std::size_t GAP_SIZE = 8;
inline constexpr std::uint8_t CUT_SHORT = 0x01;
inline constexpr std::uint8_t MENDED = 0x02;
inline constexpr std::uint8_t JOINED = 0x04;
}  // namespace decoded_block
