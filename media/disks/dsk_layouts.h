// The +3 disk image (DSK, standard and extended) and the +3 DOS directory in it.
// All numbers little-endian.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

// Disk information block: the first 256 bytes of the image.
//
//   0x00  34   signature: "MV - CPCEMU Disk-File\r\nDisk-Info\r\n" (readers match
//              "MV - CPC") or "EXTENDED CPC DSK File\r\nDisk-Info\r\n"
//   0x22  14   creator
//   0x30  1    tracks (a side)
//   0x31  1    sides
//   0x32  2    standard: size of every track, its information block included
//   0x34  204  extended: size of each track / 256, in file order; 0: no such track
//   0x100      the tracks, side by side within a track: (0,0) (0,1) (1,0) ...
namespace dsk {
inline constexpr std::string_view STANDARD_SIGNATURE = "MV - CPCEMU Disk-File\r\nDisk-Info\r\n";
inline constexpr std::string_view STANDARD_MATCH = "MV - CPC";
inline constexpr std::string_view EXTENDED_SIGNATURE = "EXTENDED CPC DSK File\r\nDisk-Info\r\n";
inline constexpr std::string_view EXTENDED_MATCH = "EXTENDED CPC DSK File";
inline constexpr std::size_t CREATOR_AT = 0x22;
inline constexpr std::size_t CREATOR_SIZE = 14;
inline constexpr std::size_t TRACKS_AT = 0x30;
inline constexpr std::size_t SIDES_AT = 0x31;
inline constexpr std::size_t TRACK_SIZE_AT = 0x32;
inline constexpr std::size_t TRACK_SIZE_TABLE_AT = 0x34;
inline constexpr std::size_t INFO_SIZE = 0x100;
inline constexpr std::size_t MAX_TRACKS = INFO_SIZE - TRACK_SIZE_TABLE_AT;  // tracks × sides
inline constexpr std::size_t TRACK_SIZE_UNIT = 0x100;  // of the extended size table
inline constexpr std::string_view OWN_CREATOR = "srcpack";  // in the images this system makes
static_assert(CREATOR_AT == STANDARD_SIGNATURE.size() && CREATOR_AT == EXTENDED_SIGNATURE.size());
static_assert(OWN_CREATOR.size() <= CREATOR_SIZE);
static_assert(TRACKS_AT == CREATOR_AT + CREATOR_SIZE);
}  // namespace dsk

// Track information block, before each track's sectors (both layouts).
//
//   0x00  12   "Track-Info\r\n"
//   0x0C  4    unused
//   0x10  1    track number
//   0x11  1    side number
//   0x12  2    unused by the original layout (libdsk: data rate, recording mode)
//   0x14  1    sector size code N: 128 << N bytes
//   0x15  1    sectors in this track
//   0x16  1    gap 3 length
//   0x17  1    filler byte of formatting
//   0x18  8×n  sector information, one per sector:
//                +0 C (track), +1 H (side), +2 R (sector id), +3 N (size code),
//                +4 ST1, +5 ST2, +6 2 bytes: unused (standard) or stored data length (extended)
//   0x100      the sectors' data, in the order of the list
namespace dsk_track {
inline constexpr std::string_view SIGNATURE = "Track-Info\r\n";
inline constexpr std::string_view MATCH = "Track-Info";  // what readers check
inline constexpr std::size_t TRACK_AT = 0x10;
inline constexpr std::size_t SIDE_AT = 0x11;
inline constexpr std::size_t DATA_RATE_AT = 0x12;
inline constexpr std::size_t RECORDING_MODE_AT = 0x13;
inline constexpr std::size_t SIZE_CODE_AT = 0x14;
inline constexpr std::size_t SECTOR_COUNT_AT = 0x15;
inline constexpr std::size_t GAP_AT = 0x16;
inline constexpr std::size_t FILLER_AT = 0x17;
inline constexpr std::size_t SECTOR_INFO_AT = 0x18;
inline constexpr std::size_t SECTOR_INFO_SIZE = 8;
inline constexpr std::size_t SECTOR_TRACK_AT = 0;   // within a sector's information
inline constexpr std::size_t SECTOR_SIDE_AT = 1;
inline constexpr std::size_t SECTOR_ID_AT = 2;
inline constexpr std::size_t SECTOR_SIZE_CODE_AT = 3;
inline constexpr std::size_t SECTOR_LENGTH_AT = 6;  // extended layout only
inline constexpr std::size_t INFO_SIZE = 0x100;
inline constexpr std::size_t MAX_SECTORS = (INFO_SIZE - SECTOR_INFO_AT) / SECTOR_INFO_SIZE;
// The standard layout stores 128 << N bytes, at most this many (the 8K sectors of N 6).
inline constexpr std::size_t MAX_STANDARD_SECTOR_SIZE = 0x1800;
static_assert(MAX_SECTORS == 29);
}  // namespace dsk_track

// Format description: the first 10 bytes of the boot sector (track 0, side 0, first sector).
//
//   0  1  format: 0 +3, 1 CPC system, 2 CPC data, 3 PCW range
//   1  1  sides: bits 0-1 0 single, 1 alternate, 2 successive; bit 7 double track
//   2  1  tracks a side
//   3  1  sectors a track
//   4  1  log2(sector size) - 7
//   5  1  reserved tracks
//   6  1  log2(block size) - 7
//   7  1  directory blocks
//   8  1  gap length, read and write
//   9  1  gap length, format
namespace boot_format {
inline constexpr std::size_t FORMAT_AT = 0;
inline constexpr std::size_t SIDES_AT = 1;
inline constexpr std::size_t TRACKS_AT = 2;
inline constexpr std::size_t SECTORS_AT = 3;
inline constexpr std::size_t SECTOR_SHIFT_AT = 4;
inline constexpr std::size_t RESERVED_TRACKS_AT = 5;
inline constexpr std::size_t BLOCK_SHIFT_AT = 6;
inline constexpr std::size_t DIRECTORY_BLOCKS_AT = 7;
inline constexpr std::size_t GAP_RW_AT = 8;
inline constexpr std::size_t GAP_FORMAT_AT = 9;
inline constexpr std::size_t SIZE = 10;
inline constexpr std::uint8_t FORMAT_PLUS3 = 0;
inline constexpr std::uint8_t FORMAT_PCW = 3;
inline constexpr std::uint8_t SIDES_MASK = 0x03;
inline constexpr std::uint8_t SIDES_SINGLE = 0;
inline constexpr std::uint8_t SIDES_ALTERNATE = 1;
inline constexpr std::uint8_t SIDES_SUCCESSIVE = 2;
}  // namespace boot_format

// The standard +3 format: what a boot sector without a valid format description means,
// and what a new image holds. 40 tracks of 9 sectors of 512 bytes, one side, the
// first track reserved, 1K blocks, a directory of 2 blocks: 175 blocks, 64 entries.
namespace plus3_format {
inline constexpr unsigned TRACKS = 40;
inline constexpr unsigned SIDES = 1;
inline constexpr unsigned SECTORS = 9;
inline constexpr std::uint8_t FIRST_SECTOR_ID = 1;
inline constexpr std::uint8_t SIZE_CODE = 2;  // 512 bytes
inline constexpr unsigned SECTOR_SIZE = 512;
inline constexpr unsigned RESERVED_TRACKS = 1;
inline constexpr unsigned BLOCK_SIZE = 1024;
inline constexpr std::uint8_t BLOCK_SHIFT = 3;  // 128 << 3: 1K
inline constexpr unsigned DIRECTORY_BLOCKS = 2;
inline constexpr std::uint8_t GAP_RW = 0x2A;
inline constexpr std::uint8_t GAP_FORMAT = 0x52;
inline constexpr std::uint8_t FILLER = 0xE5;
// What libdsk writes into every track information block (data rate, recording mode).
inline constexpr std::uint8_t DATA_RATE = 0x01;
inline constexpr std::uint8_t RECORDING_MODE = 0x02;
inline constexpr std::size_t TRACK_SIZE = 0x100 + SECTORS * SECTOR_SIZE;
inline constexpr std::size_t IMAGE_SIZE = 0x100 + TRACKS * SIDES * TRACK_SIZE;
static_assert(TRACK_SIZE == 0x1300 && IMAGE_SIZE == 194816);
static_assert(128u << BLOCK_SHIFT == BLOCK_SIZE && 128u << SIZE_CODE == SECTOR_SIZE);
}  // namespace plus3_format

// Directory entry (CP/M 2.2 layout, as +3 DOS writes it): 32 bytes.
//
//   0   1   user 0-15, +3 DOS's own; 16-31 a file of that user, or a CP/M 3 password
//           when any of bits 5-7 of EX is set; 0xE5 unused or deleted; 0x20 a label,
//           0x21 time stamps: not files, left as they are; anything else: a directory
//           that cannot be trusted for writing
//   1   8   name, space padded; bit 7 of each byte an attribute
//   9   3   type, space padded; bit 7: read-only, system, archived
//   12  1   EX: extent number, low 5 bits; of a password: its protection mode, bits 5-7
//   13  1   S1: bytes used in the last record, 1-127, or 0 for a full one
//   14  1   S2: extent number, high bits
//   15  1   RC: 128-byte records used in this entry's last logical extent
//   16  16  block numbers: 16 of 8 bits (at most 256 blocks), else 8 of 16 bits; 0 unused
namespace cpm_entry {
inline constexpr std::size_t USER_AT = 0;
inline constexpr std::size_t NAME_AT = 1;
inline constexpr std::size_t NAME_SIZE = 8;
inline constexpr std::size_t TYPE_AT = 9;
inline constexpr std::size_t TYPE_SIZE = 3;
inline constexpr std::size_t EX_AT = 12;
inline constexpr std::size_t S1_AT = 13;
inline constexpr std::size_t S2_AT = 14;
inline constexpr std::size_t RC_AT = 15;
inline constexpr std::size_t BLOCKS_AT = 16;
inline constexpr std::size_t BLOCKS_SIZE = 16;
inline constexpr std::size_t SIZE = 32;
inline constexpr std::uint8_t FREE = 0xE5;
inline constexpr std::uint8_t LABEL = 0x20;
inline constexpr std::uint8_t TIME_STAMPS = 0x21;
inline constexpr unsigned MAX_USER = 15;       // what +3 DOS, and so srcpack, writes
inline constexpr unsigned MAX_FILE_USER = 31;  // what CP/M 3 and cpmtools write
inline constexpr std::uint8_t PASSWORD_MODE_BITS = 0xE0;  // in EX; no extent number has them
inline constexpr std::size_t READ_ONLY_AT = TYPE_AT;  // its attribute bit
inline constexpr std::uint8_t ATTRIBUTE_BIT = 0x80;
inline constexpr unsigned EX_MASK = 0x1F;
inline constexpr unsigned EX_RANGE = 32;    // S2 counts in units of this
inline constexpr unsigned RECORD_SIZE = 128;
inline constexpr unsigned EXTENT_RECORDS = 128;  // a logical extent: 16K
inline constexpr unsigned EXTENT_SIZE = EXTENT_RECORDS * RECORD_SIZE;
inline constexpr unsigned MAX_8_BIT_BLOCKS = 256;
static_assert(TYPE_AT == NAME_AT + NAME_SIZE && EX_AT == TYPE_AT + TYPE_SIZE);
static_assert(BLOCKS_AT + BLOCKS_SIZE == SIZE);
}  // namespace cpm_entry
