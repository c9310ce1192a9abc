// The +3 DOS directory (CP/M 2.2 layout) of a disk image: the disk's parameters,
// its files, their bytes, and a file added or replaced.
#pragma once

#include "dsk_image.h"
#include "shown_bytes.h"

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

inline constexpr std::size_t MAX_DIRECTORY_ENTRIES = 1024;
inline constexpr std::size_t MAX_SECTORS = dsk::MAX_TRACKS * dsk_track::MAX_SECTORS;
inline constexpr std::size_t MAX_BLOCKS = 65536;

// The disk's parameters, from its boot sector's format description or the standard +3 format.
struct disk_format {
    unsigned sides;  // 1, or 2 taken alternately
    unsigned tracks;  // a side
    unsigned sectors;  // a track
    unsigned sector_size;
    unsigned reserved_tracks;
    unsigned block_size;
    unsigned directory_blocks;
    unsigned blocks;  // in all, the directory's included
    unsigned directory_entries;
    bool wide_block_numbers;  // 16 bits, on a disk of more than 256 blocks
    unsigned extents_per_entry;  // logical extents of 16K that one entry covers
};

// A file name as the directory holds it: user area, then name and type space padded.
struct plus3_name {
    std::uint8_t user;
    std::uint8_t field[cpm_entry::NAME_SIZE + cpm_entry::TYPE_SIZE];
};

struct plus3_file {
    plus3_name name;  // attribute bits cleared
    std::uint32_t records;  // of 128 bytes
    std::uint32_t length;  // in bytes: the records, the last one cut to S1
    unsigned first;  // its entries, in extent order, are in_order[first] onwards
    unsigned entries;
    bool damaged;  // its extents do not add up
    bool read_only;  // an entry of it carries the attribute
};

struct plus3_directory {
    disk_format format;
    std::size_t sector_at[MAX_SECTORS];  // each logical sector's data in the image, from track 0 on
    std::size_t entry_at[MAX_DIRECTORY_ENTRIES];  // each entry in the image
    std::uint16_t in_order[MAX_DIRECTORY_ENTRIES];  // entry numbers, file by file in extent order
    std::uint16_t file_entries[MAX_DIRECTORY_ENTRIES];  // the entries that belong to files, in directory order
    plus3_file files[MAX_DIRECTORY_ENTRIES];
    unsigned file_count;  // in the order of their first entries
    std::uint8_t block_used[MAX_BLOCKS / 8];  // the directory's blocks and every file's
    medium_fault damage;  // a directory that lists what it can but cannot be trusted for writing
};

// Finds the disk's parameters and reads its directory. A problem returned means
// nothing could be listed; a damaged directory lists what it can and says so in damage.
medium_fault read_plus3_directory(const dsk_image& image, plus3_directory& directory);

// Copies the file's bytes, its length of them, into out, which holds at least that many.
medium_fault read_plus3_file(std::span<const std::uint8_t> image, const plus3_directory& directory,
                             const plus3_file& file, std::span<std::uint8_t> out);

// What is wrong with a file whose entries' extents do not add up.
medium_fault describe_extents_damage(const plus3_name& name);

// The place in the list of the first file of that user and name, case aside, or -1.
int find_plus3_file(const plus3_directory& directory, const plus3_name& name);

// The refusals of a write that need no data: a damaged or untrusted directory, or a
// file of the name that is read-only on the disk. write_plus3_file gives them too;
// asked first, they come before the data is made.
medium_fault check_plus3_write(const plus3_directory& directory, const plus3_name& name);

// Writes the file into the image read into the directory, replacing one of the same
// name and user; only the entries and the blocks the file needs are changed, and
// nothing at all when it fails (disk full, directory full, or check_plus3_write's refusals).
medium_fault write_plus3_file(std::span<std::uint8_t> image, const plus3_directory& directory,
                              const plus3_name& name, std::span<const std::uint8_t> data);

// [USER:]NAME[.TYPE], lower case taken as upper case, the user area at most max_user:
// +3 DOS's own for a file to write, cpm_entry::MAX_FILE_USER for one to find.
medium_fault parse_plus3_name(std::string_view text, plus3_name& name, unsigned max_user = cpm_entry::MAX_USER);

// NAME.TYPE as listed, or NAME when the type is blank, through the filter of untrusted bytes.
shown_name show_plus3_name(const plus3_name& name);

// Whether the two are one file's name to +3 DOS: the same user area, and the same name case aside.
bool same_plus3_name(const plus3_name& a, const plus3_name& b);
