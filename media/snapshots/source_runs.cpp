#include "source_runs.h"

#include "bytes.h"
#include "record.h"

#include <cstring>

namespace {

constexpr std::size_t NONE = ~std::size_t{0};

constexpr bool is_text(std::uint8_t b) { return b >= text::SPACE || b == text::TAB; }

// The last byte of memory[from, to) that is no text, or NONE; read from the
// end, where a stretch of random bytes soon shows one.
std::size_t find_last_non_text(std::span<const std::uint8_t> memory, std::size_t from, std::size_t to)
{
    while (to > from)
        if (!is_text(memory[--to]))
            return to;
    return NONE;
}

bool qualifies(const source_run& run, std::size_t text_size)
{
    return run.lines >= source_run_rule::MIN_RECORDS && text_size >= source_run_rule::MIN_TEXT;
}

// The earliest start of a record that ends at the 0x0D at end - 1 and whose
// line number is below limit, or NONE. The record may start anywhere after
// the 0x0D before, or take that 0x0D and the byte before it as its number.
std::size_t find_first_record(std::span<const std::uint8_t> memory, std::size_t stretch, std::size_t end, unsigned limit)
{
    const std::size_t last_end = end - 1;
    std::size_t from = stretch >= 2 ? stretch - 2 : 0;
    if (const std::size_t non_text = find_last_non_text(memory, stretch, last_end); non_text != NONE && non_text >= from + 1)
        from = non_text - 1;
    for (std::size_t start = from; start + record::LINE_NUMBER_SIZE <= last_end; ++start) {
        const unsigned number = load_word(memory.subspan(start));
        if (number >= 1 && number < limit)
            return start;
    }
    return NONE;
}

}  // namespace

bool find_source_run(source_scan& scan, source_run& found)
{
    const std::span<const std::uint8_t> memory = scan.memory;
    while (scan.next < memory.size()) {
        const std::size_t start = scan.next;
        const void* end_byte = std::memchr(memory.data() + start, record::END, memory.size() - start);
        if (end_byte == nullptr)
            break;
        const std::size_t end = static_cast<std::size_t>(static_cast<const std::uint8_t*>(end_byte) - memory.data());
        // the stretch since the last 0x0D as a record of its own
        unsigned number = 0;
        bool whole = false;
        if (end - start >= record::LINE_NUMBER_SIZE) {
            number = load_word(memory.subspan(start));
            whole = number >= 1 && number <= record::MAX_LINES
                    && find_last_non_text(memory, start + record::LINE_NUMBER_SIZE, end) == NONE;
        }
        const std::size_t text_size = end - start - (whole ? record::LINE_NUMBER_SIZE : 0);
        bool ended = false;
        if (scan.open && whole && number > scan.run.last_line) {
            scan.run.lines += 1;
            scan.run.last_line = number;
            scan.run.size = end + 1 - scan.run.at;
            scan.text += text_size;
        } else {
            if (scan.open && qualifies(scan.run, scan.text)) {
                found = scan.run;
                ended = true;
            }
            scan.open = false;
            const std::size_t first = whole && scan.after_end ? find_first_record(memory, scan.before, start, number) : NONE;
            if (first != NONE) {
                scan.open = true;
                scan.run = {first, end + 1 - first, 2, load_word(memory.subspan(first)), number};
                scan.text = start - 1 - first - record::LINE_NUMBER_SIZE + text_size;
            }
        }
        scan.before = start;
        scan.after_end = true;
        scan.next = end + 1;
        if (ended)
            return true;
    }
    scan.next = memory.size();
    const bool last = scan.open && qualifies(scan.run, scan.text);
    if (last)
        found = scan.run;
    scan.open = false;
    return last;
}
