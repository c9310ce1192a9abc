// Any bytes as a TAP, a TZX and a PZX tape: the walk ends, every file it lists
// reads from inside the bytes, and a walk that found damage says so.
#include "tape_reader.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

[[noreturn]] void report(const char* what, tape_format format)
{
    std::fprintf(stderr, "tape walk (format %d): %s\n", format, what);
    std::abort();
}

void check_walk(std::span<const std::uint8_t> bytes, tape_format format)
{
    medium_files list{};
    read_tape_files(bytes, format, list);
    // each file takes one block of at least the length word or ID, or a PZX block header
    if (list.count > bytes.size() / 2 + 1)
        report("more files than blocks", format);
    if (std::memchr(list.fault, '\0', sizeof list.fault) == nullptr)
        report("fault text not ended", format);
    for (std::size_t i = 0; i < list.count; ++i) {
        const medium_file& file = list.files[i];
        const auto records = file.records;
        if (!records.empty() && (records.data() < bytes.data() || records.data() + records.size() > bytes.data() + bytes.size()))
            report("records outside the tape", format);
        if (file.type == nullptr || file.name_size > sizeof file.name)
            report("file without a type or with a long name", format);
        if (!file.complete && !records.empty())
            report("a header alone with records", format);
    }
    release_medium_files(list);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::span<const std::uint8_t> bytes(data, size);
    for (const tape_format format : {TAPE_TAP, TAPE_TZX, TAPE_PZX})
        check_walk(bytes, format);
    return 0;
}
