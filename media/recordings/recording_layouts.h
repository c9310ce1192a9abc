// Layouts of the recordings of a tape's sound: WAV (RIFF) and CSW. All
// numbers little-endian.
#pragma once

#include "decoded_tape.h"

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
