// The files on a medium that holds several: what a walk of a tape (or a disk)
// found, each handed on as it is found or kept in plain malloc'd storage.
#pragma once

#include "medium_fault.h"

#include <cstddef>
#include <cstdint>
#include <span>

// A medium is read whole, up to this size: far above the largest DSK image
// (about 13.3 MB) and any real tape, so that no input can ask for more.
inline constexpr unsigned MEDIUM_LIMIT_MIB = 64;
inline constexpr std::size_t MEDIUM_LIMIT = std::size_t{MEDIUM_LIMIT_MIB} << 20;

struct medium_file {
    const char* type;  // its kind as listed: "Program", "Bytes", "headerless", "+3 DOS header", ...
    std::uint8_t name[12];
    std::uint8_t name_size;  // 0: the file has no name
    std::uint32_t length;    // the data length its header announces, or its data's
    bool gens_source;        // its header is one of a GENS source file
    bool intact;             // every checksum of its blocks passes
    bool complete;           // its data is there (false: a header alone)
    bool recorded;           // what follows its header is signal, not bytes
    bool cut_short;          // its data block runs past the end of the medium
    std::span<const std::uint8_t> records;  // where its record stream is read from
    bool in_recording;       // decoded from a recording of the tape's sound
    std::uint32_t recorded_at_ms;  // there: where its first block's pilot tone starts
    std::uint16_t damaged_stretches;  // there: stretches of its data lost in the recording
    bool joined_copies;      // there: its data made whole from the two copies of a file saved twice
    std::uint8_t user;       // a disk file's user area
    bool has_start;          // start holds where its header says the file goes
    std::uint32_t start;     // a header's first parameter: a code file's address, a program's line
    // TR-DOS (.trd, .scl, Hobeta): the catalogue entry's fields besides its start; name holds its 8 name bytes
    std::uint8_t trdos_type;           // the type letter; 0 on other media
    std::uint8_t trdos_sectors;        // its length in sectors
    std::uint8_t trdos_first_sector;   // .trd: where its sectors start
    std::uint8_t trdos_first_track;
    bool trdos_not_code;               // of another type than code: no GENS source, whatever it holds
    // A run of GENS source in a snapshot's memory
    std::uint8_t bank;        // the RAM bank its first byte is in
    std::uint16_t address;    // where the processor sees that byte (a bank out of view: paged in at 0xC000)
    std::uint16_t lines;      // its records
    std::uint16_t first_line;
    std::uint16_t last_line;
};

// Where a walk hands each file, with its place from 1, instead of keeping it:
// false stops the walk.
using file_taker = bool (*)(const medium_file& file, std::size_t place);

struct medium_files {
    medium_file* files;     // malloc'd, count of capacity used; none kept where take is set
    std::size_t count;
    std::size_t capacity;
    std::size_t signal_blocks;  // blocks of recorded signal on the medium
    medium_fault fault;         // what stopped the walk; empty after a clean one
    file_taker take;            // null: the files are kept
    medium_fault warning;       // what is wrong with the medium that leaves its files readable (an archive's sum)
    std::uint8_t* made;         // malloc'd: bytes the reader made (a disk's files out of their blocks)
};

// False when there is no memory for one more, and the fault then says so, or
// when take stops the walk.
bool add_medium_file(medium_files& list, const medium_file& file);
[[PRINTF_LIKE(2, 3)]] void set_medium_fault(medium_files& list, const char* format, ...);
void release_medium_files(medium_files& list);

// The file's data, the length its header announces, is GENS source by what it
// holds; false for a file whose data is not all there.
bool holds_gens_source(const medium_file& file);
// By its header or by what it holds.
bool is_gens_source_file(const medium_file& file);
