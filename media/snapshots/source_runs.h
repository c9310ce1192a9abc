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

// A scan of one stretch of memory, run after run. Every record after a run's
// first starts just after the 0x0D of the one before, so the scan goes from
// 0x0D to 0x0D; a run's first record is the longest that leads on to the
// record after it, and may take in the end of a run just ended. So a record
// stream anywhere in memory lies inside one run, whatever bytes surround it.
struct source_scan {
    std::span<const std::uint8_t> memory;
    std::size_t next;          // where the next record after a 0x0D starts
    std::size_t before;        // the start of the stretch up to the last 0x0D, when there is one
    bool after_end;            // a 0x0D has been passed
    bool open;                 // a run is being followed
    source_run run;            // that run, as far as it goes
    std::size_t text;          // its bytes of text
};

constexpr source_scan start_source_scan(std::span<const std::uint8_t> memory) { return source_scan{memory, 0, 0, false, false, {}, 0}; }

// False when the memory holds no further run.
bool find_source_run(source_scan& scan, source_run& found);
