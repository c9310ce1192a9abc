// The GENS source in an emulator snapshot's memory as the files of a medium:
// each run of source records (source_runs.h) is one file, found first in the
// memory the processor sees, then in each other bank on its own.
#pragma once

#include "medium_files.h"
#include "shown_bytes.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <span>
#include <string_view>

// What the list keeps of a run besides its length, records and start (its
// address), as the file's detail.
struct snapshot_run_detail {
    std::uint16_t address;  // where the processor sees its first byte (a bank out of view: paged in at 0xC000)
    std::uint16_t lines;    // its records
    std::uint16_t first_line;
    std::uint16_t last_line;
    std::uint8_t bank;  // the RAM bank its first byte is in
};

// Each lists the runs in the snapshot's RAM; damage is the list's fault, after
// the runs in the banks read before it. The RAM is the list's made bytes.
void read_sna_files(std::span<const std::uint8_t> bytes, medium_files& list);
void read_z80_files(std::span<const std::uint8_t> bytes, medium_files& list);
void read_szx_files(std::span<const std::uint8_t> bytes, medium_files& list);

// #1   bank 2 0x84B7   150 lines   3217 bytes   lines 1-150
void list_snapshot_file(std::FILE* out, std::size_t place, const medium_file& file);
// A run has no name: only #N chooses one.
bool is_snapshot_file_called(const medium_file& file, std::string_view typed);
// Where it lies, as a word that is a file name too: "bank2-0x84B7" (-x writes bank2-0x84B7.asm).
shown_name show_snapshot_file_name(const medium_file& file);
// The run printed when none is chosen: the longest, the lowest address on a
// tie; null for a list without one.
const medium_file* choose_longest_run(const medium_files& list);
