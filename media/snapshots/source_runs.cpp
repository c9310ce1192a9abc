#include "source_runs.h"

#include "bytes.h"
#include "gens_source.h"
#include "record.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace {

constexpr std::size_t NONE = ~std::size_t{0};

std::size_t find_end(std::span<const std::uint8_t> memory, std::size_t from)
{
    if (from >= memory.size())
        return NONE;
    const void* end = std::memchr(memory.data() + from, record::END, memory.size() - from);
    return end == nullptr ? NONE : static_cast<std::size_t>(static_cast<const std::uint8_t*>(end) - memory.data());
}

// The 0x0D that ends the record at start when its text is all text, or NONE.
// Read byte by byte: in random bytes a non-text byte soon comes.
std::size_t find_record_end(std::span<const std::uint8_t> memory, std::size_t start)
{
    for (std::size_t at = start + record::LINE_NUMBER_SIZE; at < memory.size(); ++at) {
        if (memory[at] == record::END)
            return at;
        if (!is_source_text(memory[at]))
            return NONE;
    }
    return NONE;
}

// The last byte of memory[from, to) that is no text, or NONE.
std::size_t find_last_non_text(std::span<const std::uint8_t> memory, std::size_t from, std::size_t to)
{
    while (to > from)
        if (!is_source_text(memory[--to]))
            return to;
    return NONE;
}

// The earliest start of a record that ends at the 0x0D at end, with a line
// number below limit, or NONE. It starts after the 0x0D before, last_end, or
// takes it and the byte before it as its line number; its text is at most the
// 79 bytes a GENS line holds, so that no stretch of text-like bytes before a
// run makes its first line.
std::size_t earliest_first_record(std::size_t last_end) { return last_end == NONE || last_end == 0 ? 0 : last_end - 1; }

std::size_t find_first_record(std::span<const std::uint8_t> memory, std::size_t last_end, std::size_t end, unsigned limit)
{
    std::size_t from = earliest_first_record(last_end);
    if (end > record::LINE_NUMBER_SIZE + record::MAX_TEXT_SIZE && from < end - record::LINE_NUMBER_SIZE - record::MAX_TEXT_SIZE)
        from = end - record::LINE_NUMBER_SIZE - record::MAX_TEXT_SIZE;
    if (const std::size_t non_text = find_last_non_text(memory, from + record::LINE_NUMBER_SIZE, end); non_text != NONE)
        from = non_text - 1;
    for (std::size_t start = from; start + record::LINE_NUMBER_SIZE <= end; ++start) {
        const unsigned number = load_word(memory.subspan(start));
        if (number >= 1 && number < limit)
            return start;
    }
    return NONE;
}

// The line number of the record after the 0x0D at end, when one can start
// there (in 1-32767), else 0.
unsigned number_after(std::span<const std::uint8_t> memory, std::size_t end)
{
    if (memory.size() - (end + 1) < record::LINE_NUMBER_SIZE)
        return 0;
    const unsigned number = load_word(memory.subspan(end + 1));
    return number <= record::MAX_LINES ? number : 0;
}

record_chain* chain_room;  // realloc'd, kept from scan to scan
std::size_t chain_room_size;

bool make_room_for(std::size_t count)
{
    if (count <= chain_room_size)
        return true;
    const std::size_t size = std::max(count, 2 * chain_room_size);
    void* const grown = std::realloc(chain_room, size * sizeof(record_chain));
    if (grown == nullptr)
        return false;
    chain_room = static_cast<record_chain*>(grown);
    chain_room_size = size;
    return true;
}

}  // namespace

bool start_source_scan(std::span<const std::uint8_t> memory, source_scan& scan)
{
    constexpr std::size_t ROOM_STEP = 256;
    record_chain* chains = chain_room;
    std::size_t count = 0;
    for (std::size_t end = find_end(memory, 0); end != NONE; end = find_end(memory, end + 1)) {
        if (count == chain_room_size && !make_room_for(count + ROOM_STEP))
            return false;
        chains = chain_room;
        chains[count++] = {static_cast<std::uint32_t>(end), 0, 0, 0, 0};
    }
    scan = {memory, chains, count, 0, NONE, 0, 0, 0};
    // A record ends at the first 0x0D after its line number, one of the next
    // three: the chain after it is already counted.
    for (std::size_t i = count; i-- > 0;) {
        const std::size_t end = chains[i].at;
        const unsigned number = number_after(memory, end);
        if (number == 0)
            continue;
        const std::size_t record_end = find_record_end(memory, end + 1);
        if (record_end == NONE)
            continue;
        record_chain& chain = chains[i];
        chain.end = static_cast<std::uint32_t>(record_end + 1);
        chain.text_size = static_cast<std::uint32_t>(record_end - end - 1 - record::LINE_NUMBER_SIZE);
        chain.lines = 1;
        chain.last_line = static_cast<std::uint16_t>(number);
        std::size_t j = i + 1;
        while (chains[j].at < record_end)
            ++j;
        const record_chain& after = chains[j];
        if (after.lines != 0 && number_after(memory, record_end) > number) {
            chain.end = after.end;
            chain.text_size += after.text_size;
            chain.lines = static_cast<std::uint16_t>(chain.lines + after.lines);
            chain.last_line = after.last_line;
        }
    }
    return true;
}

bool find_source_run(source_scan& scan, source_run& found)
{
    const std::span<const std::uint8_t> memory = scan.memory;
    while (scan.next < scan.chain_count) {
        const record_chain& chain = scan.chains[scan.next];
        const std::size_t end = chain.at;
        const std::size_t last_end = scan.last_end;
        ++scan.next;
        scan.last_end = end;
        // Inside the run found last, a 0x0D that ends one of its records
        // (not its last) starts no run it does not hold; one in a record's
        // line number might, out of step with it.
        const bool inside = scan.end != 0 && end + 1 < scan.end;
        if (inside && end == scan.ends_at) {
            scan.ends_at = find_end(memory, end + 1 + record::LINE_NUMBER_SIZE);
            continue;
        }
        // No record after it, too few, or too little text whatever the first
        // record holds, is no run: the bytes before it are not looked at.
        const std::size_t earliest = earliest_first_record(last_end);
        if (chain.lines == 0 || chain.lines + 1u < source_run_rule::MIN_RECORDS || end < earliest + record::LINE_NUMBER_SIZE
            || chain.text_size + std::min(end - earliest - record::LINE_NUMBER_SIZE, record::MAX_TEXT_SIZE) < source_run_rule::MIN_TEXT)
            continue;
        const std::size_t first = find_first_record(memory, last_end, end, number_after(memory, end));
        if (first == NONE)
            continue;
        const source_run run{first, chain.end - first, chain.lines + 1u, load_word(memory.subspan(first)), chain.last_line};
        const std::size_t text_size = end - first - record::LINE_NUMBER_SIZE + chain.text_size;
        if (run.lines < source_run_rule::MIN_RECORDS || text_size < source_run_rule::MIN_TEXT)
            continue;
        if (scan.end != 0 && run.at >= scan.start && run.at + run.size <= scan.end)
            continue;
        if (scan.end == 0 || run.at + run.size > scan.end) {
            scan.start = run.at;
            scan.end = run.at + run.size;
            scan.ends_at = find_end(memory, end + 1 + record::LINE_NUMBER_SIZE);
        }
        found = run;
        return true;
    }
    return false;
}
