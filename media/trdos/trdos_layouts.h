// Layouts of the TR-DOS media: the .trd disk image (its catalogue and system
// sector), the .scl archive and the Hobeta file. All numbers little-endian.
#pragma once

#include "containers.h"

#include <cstddef>
#include <cstdint>
#include <string_view>

// A TR-DOS disk: 16 sectors of 256 bytes a track; logical track t is cylinder
// × 2 + side (a single-sided disk: the cylinder), and the image holds the
// sectors in that order, so that logical sector n (t × 16 + s) is at n × 256.
// Track 0 holds the catalogue in sectors 0-7 and the system sector in sector 8.
namespace trd {
inline constexpr std::size_t SECTOR_SIZE = 256;
inline constexpr unsigned SECTORS_A_TRACK = 16;
inline constexpr std::size_t TRACK_SIZE = SECTORS_A_TRACK * SECTOR_SIZE;
inline constexpr unsigned CATALOGUE_SECTORS = 8;
inline constexpr unsigned MAX_FILES = 128;
inline constexpr unsigned FIRST_FILE_TRACK = 1;  // track 0 is the catalogue's
inline constexpr unsigned MAX_FILE_SECTORS = 255;
inline constexpr std::size_t MAX_FILE_LENGTH = MAX_FILE_SECTORS * SECTOR_SIZE;  // 65,280 bytes

// The system sector, sector 8 of track 0.
inline constexpr std::size_t SYSTEM_AT = 8 * SECTOR_SIZE;
inline constexpr std::size_t FIRST_FREE_SECTOR_AT = SYSTEM_AT + 225;
inline constexpr std::size_t FIRST_FREE_TRACK_AT = SYSTEM_AT + 226;
inline constexpr std::size_t DISK_TYPE_AT = SYSTEM_AT + 227;
inline constexpr std::size_t FILE_COUNT_AT = SYSTEM_AT + 228;     // deleted files included
inline constexpr std::size_t FREE_SECTORS_AT = SYSTEM_AT + 229;   // word
inline constexpr std::size_t MARK_AT = SYSTEM_AT + 231;
inline constexpr std::size_t PASSWORD_AT = SYSTEM_AT + 234;
inline constexpr std::size_t PASSWORD_SIZE = 9;
inline constexpr std::size_t DELETED_COUNT_AT = SYSTEM_AT + 244;  // TR-DOS's count, not to be trusted
inline constexpr std::size_t LABEL_AT = SYSTEM_AT + 245;
inline constexpr std::size_t LABEL_SIZE = 8;
inline constexpr std::uint8_t MARK = 0x10;
inline constexpr std::size_t SYSTEM_END = SYSTEM_AT + SECTOR_SIZE;  // the least an image holds
static_assert(SYSTEM_AT == CATALOGUE_SECTORS * SECTOR_SIZE && MARK_AT == 2279 && DISK_TYPE_AT == 2275);
static_assert(LABEL_AT + LABEL_SIZE <= SYSTEM_END && PASSWORD_AT + PASSWORD_SIZE < DELETED_COUNT_AT);

// The disk types: 0x16 80 tracks 2 sides, 0x17 40 and 2, 0x18 80 and 1, 0x19 40 and 1.
inline constexpr std::uint8_t TYPE_80_2 = 0x16;
inline constexpr std::uint8_t FIRST_TYPE = 0x16;
inline constexpr std::uint8_t LAST_TYPE = 0x19;
constexpr unsigned logical_tracks(std::uint8_t type)
{
    constexpr unsigned TRACKS[] = {160, 80, 80, 40};
    return type >= FIRST_TYPE && type <= LAST_TYPE ? TRACKS[type - FIRST_TYPE] : 0;
}
constexpr std::size_t capacity(std::uint8_t type) { return logical_tracks(type) * TRACK_SIZE; }
// what a blank disk of the type has free: every track but the catalogue's
constexpr unsigned blank_free_sectors(std::uint8_t type)
{
    return (logical_tracks(type) - FIRST_FILE_TRACK) * SECTORS_A_TRACK;
}
inline constexpr std::size_t IMAGE_SIZE = capacity(TYPE_80_2);
static_assert(IMAGE_SIZE == 655360 && blank_free_sectors(TYPE_80_2) == 2544 && blank_free_sectors(0x19) == 624);
}  // namespace trd

// A catalogue entry, 16 bytes; the .scl archive and the Hobeta header hold its
// first 14 (up to the sector count) and 13 of them.
//
//   0    8    name, space padded; first byte 0x00 ends the catalogue, 0x01 marks a deleted file
//   8    1    type: 'B' BASIC, 'C' code, 'D' data array, '#' sequential
//   9    2    'C': start address; 'B': length with variables
//   11   2    length in bytes ('B': without variables)
//   13   1    length in sectors
//   14   1    first sector (0-15)
//   15   1    first logical track
namespace trd_entry {
inline constexpr std::size_t NAME_AT = 0;
inline constexpr std::size_t NAME_SIZE = 8;
inline constexpr std::size_t TYPE_AT = 8;
inline constexpr std::size_t START_AT = 9;
inline constexpr std::size_t LENGTH_AT = 11;
inline constexpr std::size_t SECTORS_AT = 13;
inline constexpr std::size_t FIRST_SECTOR_AT = 14;
inline constexpr std::size_t FIRST_TRACK_AT = 15;
inline constexpr std::size_t SIZE = 16;
inline constexpr std::uint8_t END = 0x00;
inline constexpr std::uint8_t DELETED = 0x01;
inline constexpr std::uint8_t BASIC = 'B';
inline constexpr std::uint8_t CODE = 'C';
inline constexpr std::uint8_t DATA = 'D';
inline constexpr std::uint8_t SEQUENTIAL = '#';
inline constexpr unsigned SOURCE_START = tape::SOURCE_PARAM_1;  // srcpack's code files start where its tapes' do
static_assert(TYPE_AT == NAME_AT + NAME_SIZE && SIZE == FIRST_TRACK_AT + 1);
static_assert(trd::MAX_FILES * SIZE == trd::SYSTEM_AT);
}  // namespace trd_entry

// .scl: the signature, the number of files N, N entries of 14 bytes (a
// catalogue entry up to its sector count), every file's sectors in catalogue
// order, and a 32-bit sum of every byte before it.
namespace scl {
inline constexpr std::string_view SIGNATURE = "SINCLAIR";
inline constexpr std::size_t COUNT_AT = 8;
inline constexpr std::size_t ENTRIES_AT = 9;
inline constexpr std::size_t ENTRY_SIZE = trd_entry::FIRST_SECTOR_AT;
inline constexpr std::size_t SUM_SIZE = 4;
inline constexpr std::size_t EMPTY_SIZE = ENTRIES_AT + SUM_SIZE;
inline constexpr unsigned MAX_SECTORS = 2544;  // what a blank 80-track, 2-sided disk holds
static_assert(ENTRIES_AT == COUNT_AT + 1 && SIGNATURE.size() == COUNT_AT && ENTRY_SIZE == 14);
static_assert(MAX_SECTORS == trd::blank_free_sectors(trd::TYPE_80_2));
}  // namespace scl

// Hobeta: one file behind a 17-byte header.
//
//   0    8    name
//   8    1    type letter
//   9    2    start ('C') or first parameter
//   11   2    length in bytes
//   13   1    0x00
//   14   1    length in sectors
//   15   2    checksum: (105 + 257 × the sum of bytes 0-14) mod 65536
//   17        the file's sectors
namespace hobeta {
inline constexpr std::size_t ZERO_AT = 13;
inline constexpr std::size_t SECTORS_AT = 14;
inline constexpr std::size_t CHECKSUM_AT = 15;
inline constexpr std::size_t HEADER_SIZE = 17;
static_assert(ZERO_AT == trd_entry::SECTORS_AT && CHECKSUM_AT == SECTORS_AT + 1 && HEADER_SIZE == CHECKSUM_AT + 2);

constexpr unsigned checksum(const std::uint8_t* header)
{
    unsigned sum = 0;
    for (std::size_t i = 0; i < CHECKSUM_AT; ++i)
        sum += header[i];
    return (105 + 257 * sum) & 0xFFFF;
}
}  // namespace hobeta
