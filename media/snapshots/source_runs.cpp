#include "source_runs.h"

#include "bytes.h"
#include "gens_source.h"
#include "record.h"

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
std::size_t find_first_record(std::span<const std::uint8_t> memory, std::size_t last_end, std::size_t end, unsigned limit)
{
    std::size_t from = last_end == NONE || last_end == 0 ? 0 : last_end - 1;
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

// The run whose first record ends at the 0x0D at end: false when the record
// after that 0x0D is none, or no first record leads on to it.
bool find_run_from(std::span<const std::uint8_t> memory, std::size_t last_end, std::size_t end, source_run& run,
                   std::size_t& text_size)
{
    std::size_t next = end + 1;
    if (memory.size() - next < record::LINE_NUMBER_SIZE)
        return false;
    unsigned number = load_word(memory.subspan(next));
    if (number == 0 || number > record::MAX_LINES)
        return false;
    std::size_t next_end = find_record_end(memory, next);
    if (next_end == NONE)
        return false;
    const std::size_t first = find_first_record(memory, last_end, end, number);
    if (first == NONE)
        return false;
    run = {first, 0, 1, load_word(memory.subspan(first)), 0};
    text_size = end - first - record::LINE_NUMBER_SIZE;
    for (;;) {
        run.lines += 1;
        run.last_line = number;
        text_size += next_end - next - record::LINE_NUMBER_SIZE;
        next = next_end + 1;
        if (memory.size() - next < record::LINE_NUMBER_SIZE)
            break;
        number = load_word(memory.subspan(next));
        if (number <= run.last_line || number > record::MAX_LINES)
            break;
        next_end = find_record_end(memory, next);
        if (next_end == NONE)
            break;
    }
    run.size = next - first;
    return true;
}

}  // namespace

bool find_source_run(source_scan& scan, source_run& found)
{
    const std::span<const std::uint8_t> memory = scan.memory;
    for (std::size_t end; (end = find_end(memory, scan.next)) != NONE;) {
        const std::size_t last_end = scan.last_end;
        scan.next = end + 1;
        scan.last_end = end;
        // Inside the run found last, a 0x0D that ends one of its records
        // (not its last) starts no run it does not hold; one in a record's
        // line number might, out of step with it.
        const bool inside = scan.end != 0 && end + 1 < scan.end;
        if (inside && end == scan.ends_at) {
            scan.ends_at = find_end(memory, end + 1 + record::LINE_NUMBER_SIZE);
            continue;
        }
        source_run run{};
        std::size_t text_size = 0;
        if (!find_run_from(memory, last_end, end, run, text_size) || run.lines < source_run_rule::MIN_RECORDS
            || text_size < source_run_rule::MIN_TEXT)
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
    scan.next = memory.size();
    return false;
}
