// The list of the files on a medium that holds several: what a walk of a tape
// (or a disk) found, kept in plain malloc'd storage.
#pragma once

#include "printf_like.h"

#include <cstddef>
#include <cstdint>
#include <span>

struct medium_file {
    const char* type;  // as listed: "Program", "Bytes", "headerless", ...
    std::uint8_t name[12];
    std::uint8_t name_size;  // 0: the file has no name
    std::uint32_t length;    // the data length its header announces, or its data's
    bool gens_source;        // its header is one of a GENS source file
    bool intact;             // every checksum of its blocks passes
    bool complete;           // its data is there (false: a header alone)
    bool recorded;           // what follows its header is signal, not bytes
    std::span<const std::uint8_t> records;  // where its record stream is read from
    std::uint8_t user;       // a disk file's user area
};

struct medium_files {
    medium_file* files;     // malloc'd, count of capacity used
    std::size_t count;
    std::size_t capacity;
    std::size_t signal_blocks;  // blocks of recorded signal on the medium
    char fault[128];            // what stopped the walk; empty after a clean one
};

// False when there is no memory for one more; the fault then says so.
bool add_medium_file(medium_files& list, const medium_file& file);
[[PRINTF_LIKE(2, 3)]] void set_medium_fault(medium_files& list, const char* format, ...);
void release_medium_files(medium_files& list);
