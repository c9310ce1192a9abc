// The files on a medium that holds several: what a walk of a tape (or a disk)
// found, each handed on as it is found or kept in plain malloc'd storage.
#pragma once

#include "medium_fault.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>
#include <type_traits>

// A medium is read whole, up to this size: far above the largest DSK image
// (about 13.3 MB) and any real tape, so that no input can ask for more.
inline constexpr unsigned MEDIUM_LIMIT_MIB = 64;
inline constexpr std::size_t MEDIUM_LIMIT = std::size_t{MEDIUM_LIMIT_MIB} << 20;

// What a file holds besides the fields every medium has: a few bytes that
// only its own family writes and reads, through a struct of its own (put_detail,
// detail_of), so that the list knows no field of any one medium.
inline constexpr std::size_t FILE_DETAIL_SIZE = 12;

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
    bool never_source;       // its kind holds no GENS source, whatever its bytes (a TR-DOS file not of code)
    std::span<const std::uint8_t> records;  // where its record stream is read from
    bool has_start;          // start holds where its header says the file goes
    std::uint32_t start;     // a header's first parameter: a code file's address, a program's line
    std::uint8_t detail[FILE_DETAIL_SIZE];  // its family's own fields
};

// A family's detail in the file's bytes, and out again.
template <typename Detail>
void put_detail(medium_file& file, const Detail& detail)
{
    static_assert(sizeof(Detail) <= FILE_DETAIL_SIZE && std::is_trivially_copyable_v<Detail>);
    std::memcpy(file.detail, &detail, sizeof detail);
}

template <typename Detail>
Detail detail_of(const medium_file& file)
{
    static_assert(sizeof(Detail) <= FILE_DETAIL_SIZE && std::is_trivially_copyable_v<Detail>);
    Detail detail;
    std::memcpy(&detail, file.detail, sizeof detail);
    return detail;
}

// Where a walk hands each file, with its place from 1, instead of keeping it,
// and the context that the walk's caller gave: false stops the walk.
using file_taker = bool (*)(void* context, const medium_file& file, std::size_t place);

struct medium_files {
    medium_file* files;     // malloc'd, count of capacity used; none kept where take is set
    std::size_t count;
    std::size_t capacity;
    std::size_t signal_blocks;  // blocks of recorded signal on the medium
    medium_fault fault;         // what stopped the walk; empty after a clean one
    file_taker take;            // null: the files are kept
    void* context;              // handed to take with each file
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
