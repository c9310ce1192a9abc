// The scan for source records in memory on the fuzzer's bytes as RAM, with a
// record stream planted in it: the stream lies inside one run the scan
// reports, and every run reported is GENS source of at least 4 records and
// 32 bytes of text, its line numbers as reported.
#include "bytes.h"
#include "gens_source.h"
#include "source_runs.h"

#include <cstdio>
#include <cstdlib>
#include <vector>

namespace {

[[noreturn]] void report(const char* what)
{
    std::fprintf(stderr, "source scan: %s\n", what);
    std::abort();
}

// Lines first, first + 1, ... of 8 to 31 bytes of text each, the bytes taken
// from the input and made text.
std::vector<std::uint8_t> make_stream(const std::uint8_t* data, std::size_t size, unsigned first, unsigned count)
{
    std::vector<std::uint8_t> stream;
    std::size_t from = 0;
    for (unsigned n = first; n < first + count; ++n) {
        stream.push_back(low_byte(n));
        stream.push_back(high_byte(n));
        const std::size_t length = 8 + data[from++ % size] % 24;
        for (std::size_t i = 0; i < length; ++i) {
            const std::uint8_t b = data[from++ % size];
            stream.push_back(b < 0x20 && b != 0x09 ? static_cast<std::uint8_t>(b | 0x20) : b);
        }
        stream.push_back(0x0D);
    }
    return stream;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size < 6)  // the stream's numbers, then at least a byte for its text
        return 0;
    const unsigned first = 1 + load_word({data + 2, 2}) % 32000;
    const std::vector<std::uint8_t> stream = make_stream(data + 5, size - 5, first, 4 + data[4] % 40);
    std::vector<std::uint8_t> memory(data, data + (size < 0x10000 ? size : 0x10000));
    if (memory.size() < stream.size())
        memory.resize(stream.size());
    const std::size_t at = load_word({data, 2}) % (memory.size() - stream.size() + 1);
    std::copy(stream.begin(), stream.end(), memory.begin() + static_cast<std::ptrdiff_t>(at));

    source_scan scan{};
    if (!start_source_scan(memory, scan))
        report("no memory for the scan");
    source_run run{};
    bool inside = false;
    while (find_source_run(scan, run)) {
        if (run.at + run.size > memory.size() || run.size == 0)
            report("a run outside the memory");
        const std::span<const std::uint8_t> records(memory.data() + run.at, run.size);
        if (!is_gens_source(records))
            report("a run that is no GENS source");
        if (run.lines < source_run_rule::MIN_RECORDS || run.size < run.lines * 3 + source_run_rule::MIN_TEXT)
            report("a run too short to count");
        if (load_word(records) != run.first_line)
            report("a run's first line number is not its first record's");
        inside = inside || (run.at <= at && at + stream.size() <= run.at + run.size);
    }
    if (!inside)
        report("the planted stream lies inside no run");
    return 0;
}
