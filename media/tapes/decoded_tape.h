// A tape as a recording's decoder leaves it, which the tape walk reads in
// place of a tape image (TAPE_DECODED): the blocks, each with where it lies in
// the recording and what was lost of it, and what the walk then keeps of
// that in each file's detail (put_detail, detail_of).
#pragma once

#include "medium_files.h"

#include <cstddef>
#include <cstdint>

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

// The bytes of an entry's gaps after its block: none once its source is mended.
constexpr std::size_t gap_bytes(std::uint8_t marks, std::size_t gaps) { return (marks & MENDED) != 0 ? 0 : gaps * GAP_SIZE; }
}  // namespace decoded_block

// What a file decoded from a recording holds besides a tape file's fields.
struct recording_file_detail {
    bool in_recording;                // decoded from a recording of the tape's sound; else none of the rest
    bool joined_copies;               // its data made whole from the two copies of a file saved twice
    std::uint16_t damaged_stretches;  // stretches of its data lost in the recording
    std::uint32_t recorded_at_ms;     // where its first block's pilot tone starts
};

inline recording_file_detail recording_detail_of(const medium_file& file) { return detail_of<recording_file_detail>(file); }
