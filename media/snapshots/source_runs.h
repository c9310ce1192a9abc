// GENS source found in memory: runs of source line records (formats/record.h)
// among whatever else the RAM holds. A run is records back to back, their line
// numbers in 1-32767 and strictly ascending, no text byte below a space but
// TAB, each ending at the first 0x0D after its line number: the content rule
// of a whole source file (formats/gens_source.h), here over a stretch of RAM.
// Only runs of at least MIN_RECORDS records and MIN_TEXT bytes of text count,
// so that the scraps of text any RAM holds are none.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace source_run_rule {
inline constexpr unsigned MIN_RECORDS = 4;
inline constexpr std::size_t MIN_TEXT = 32;
}  // namespace source_run_rule

struct source_run {
    std::size_t at;  // its first byte, from the start of the memory scanned
    std::size_t size;
    unsigned lines;
    unsigned first_line;
    unsigned last_line;
};

// A scan of one stretch of memory, run after run. Every record of a run but
// the first starts just after the 0x0D that ends the one before, so each 0x0D
// may end the first record of a run: the earliest that leads on to the record
// after it (its line number below that record's; its text at most the 79
// bytes of a GENS line), and then as many records as follow in order. A record stream anywhere in memory so lies inside the run
// that its first record's 0x0D starts, whatever bytes surround it; a run that
// lies inside one found before is left out.
//
// The records that follow each 0x0D in order are counted once for all of
// them, from the end of the memory back: the chain after a 0x0D is the record
// after it, then the chain after that record's 0x0D where its line number
// goes on up; so memory full of ascending records too short to count costs
// no more than its size, each byte looked at a few times.
struct record_chain {
    std::uint32_t at;         // the 0x0D
    std::uint32_t end;        // just past the last record in order after it
    std::uint32_t text_size;  // of those records
    std::uint16_t lines;      // how many; 0: the bytes after it are no record
    std::uint16_t last_line;
};

struct source_scan {
    std::span<const std::uint8_t> memory;
    const record_chain* chains;  // one for each 0x0D, in memory order
    std::size_t chain_count;
    std::size_t next;      // the chain of the next 0x0D to look at
    std::size_t last_end;  // the 0x0D before it, or none
    std::size_t start;     // the last run found that reaches furthest, when end is not 0
    std::size_t end;
    std::size_t ends_at;   // the 0x0D that ends its next record, past those seen
};

// Memory of less than 4 GiB, as a chain's offsets are 32 bits; false when
// there is no memory for its chains. One scan at a time: the chains are kept
// in room that each scan takes over from the one before (and that a run
// ended halfway through a scan leaves as it is, with nothing to free).
bool start_source_scan(std::span<const std::uint8_t> memory, source_scan& scan);

// False when the memory holds no further run.
bool find_source_run(source_scan& scan, source_run& found);
