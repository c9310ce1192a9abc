// Any bytes as a TAP, a TZX and a PZX tape: the walk ends, every file it lists
// reads from inside the bytes, and a walk that found damage says so. A walk
// that hands its files on gives the same files as one that keeps them, and
// one told to stop gives no more.
#include "tape_reader.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

struct taking {
    std::vector<medium_file> handed;  // what a walk with a taker handed on
    std::size_t stop_at;              // the place at which the taker stops the walk; 0: never
};

bool take_file(void* context, const medium_file& file, std::size_t place)
{
    taking& taken = *static_cast<taking*>(context);
    if (place != taken.handed.size() + 1)
        std::abort();
    taken.handed.push_back(file);
    return place != taken.stop_at;
}

bool same_file(const medium_file& a, const medium_file& b)
{
    return a.type == b.type && a.name_size == b.name_size && std::memcmp(a.name, b.name, sizeof a.name) == 0
           && a.length == b.length && a.gens_source == b.gens_source && a.intact == b.intact && a.complete == b.complete
           && a.recorded == b.recorded && a.cut_short == b.cut_short && a.records.data() == b.records.data()
           && a.records.size() == b.records.size();
}

[[noreturn]] void report(const char* what, tape_format format)
{
    std::fprintf(stderr, "tape walk (format %d): %s\n", format, what);
    std::abort();
}

void check_walk(std::span<const std::uint8_t> bytes, tape_format format)
{
    medium_files list{};
    read_tape_files(bytes, format, list);
    // each file takes a block of at least the length word or ID and a flag: an empty block is no file
    if (list.count > bytes.size() / 3)
        report("more files than blocks of bytes", format);
    if (std::memchr(list.fault.text, '\0', sizeof list.fault.text) == nullptr)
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
        if (file.cut_short && (!file.complete || !list.fault.found()))
            report("data cut short on a whole tape", format);
    }
    for (const std::size_t stop : {std::size_t{0}, list.count / 2 + 1}) {
        taking taken{.handed = {}, .stop_at = stop};
        const std::vector<medium_file>& handed = taken.handed;
        medium_files walk{};
        walk.take = take_file;
        walk.context = &taken;
        read_tape_files(bytes, format, walk);
        const std::size_t expected = stop == 0 || stop > list.count ? list.count : stop;
        if (handed.size() != expected || walk.count != expected || walk.files != nullptr)
            report("a walk that hands its files on gives another count", format);
        for (std::size_t i = 0; i < handed.size(); ++i)
            if (!same_file(handed[i], list.files[i]))
                report("a walk that hands its files on gives another file", format);
        if (stop == 0 && (std::strcmp(walk.fault.text, list.fault.text) != 0 || walk.signal_blocks != list.signal_blocks))
            report("a walk that hands its files on tells other damage", format);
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
