#include "plus3_disk_files.h"

#include "containers.h"
#include "plain_files.h"

#include <cstdlib>
#include <cstring>
#include <new>

namespace {

void read_files_with(plus3_directory* directory, std::span<const std::uint8_t> image, medium_files& list);

std::uint8_t user_of(const medium_file& file) { return detail_of<disk_file_detail>(file).user; }

// One file of the directory as the list has it: its name, and its records when
// it has a +3 DOS header.
medium_file file_of_disk(const plus3_file& entry, std::span<const std::uint8_t> bytes)
{
    medium_file file{};
    medium_files one{};
    const bool has_header = !entry.damaged && bytes.size() >= plus3::SIGNATURE.size()
                            && std::memcmp(bytes.data(), plus3::SIGNATURE.data(), plus3::SIGNATURE.size()) == 0;
    if (has_header) {
        read_one_file(bytes, KIND_PLUS3, one);
        if (one.count == 1)
            file = one.files[0];
        release_medium_files(one);
    }
    file.complete = has_header && file.complete;
    // the kind as listed
    file.type = file.complete ? "+3 DOS header" : entry.damaged ? "damaged: its extents do not add up" : "no +3 DOS header";
    if (!file.complete) {
        file.length = entry.length;
        file.intact = !entry.damaged;
    }
    static_assert(sizeof file.name >= sizeof entry.name.field);
    std::memcpy(file.name, entry.name.field, sizeof entry.name.field);
    file.name_size = sizeof entry.name.field;
    put_detail(file, disk_file_detail{.user = entry.name.user});
    return file;
}

}  // namespace

// The directory is large (about 100 KiB): on the heap, one for each reading.
// (malloc and free: no owner with a destructor, whose unwinding would bring
// in the C++ runtime.)
void read_disk_files(std::span<const std::uint8_t> image, medium_files& list)
{
    void* const memory = std::malloc(sizeof(plus3_directory));
    if (memory == nullptr)
        return set_medium_fault(list, "no memory for its directory");
    read_files_with(new (memory) plus3_directory, image, list);
    std::free(memory);
}

namespace {

void read_files_with(plus3_directory* const directory, std::span<const std::uint8_t> image, medium_files& list)
{
    dsk_image parsed{};
    medium_fault problem = read_dsk_image(image, parsed);
    if (!problem.found())
        problem = read_plus3_directory(parsed, *directory);
    if (problem.found())
        return set_medium_fault(list, "%s", problem.text);
    std::size_t total = 0;
    for (unsigned f = 0; f < directory->file_count; ++f)
        total += directory->files[f].damaged ? 0 : directory->files[f].length;
    // realloc, which the tape reading binds already: one libc symbol fewer to bind at start
    auto* grown = static_cast<std::uint8_t*>(std::realloc(list.made, total + 1));
    if (grown == nullptr)
        return set_medium_fault(list, "no memory for its files");
    list.made = grown;
    std::size_t at = 0;
    for (unsigned f = 0; f < directory->file_count; ++f) {
        const plus3_file& entry = directory->files[f];
        std::span<std::uint8_t> bytes(list.made + at, entry.damaged ? 0 : entry.length);
        if (!entry.damaged)
            read_plus3_file(image, *directory, entry, bytes);
        at += bytes.size();
        if (!add_medium_file(list, file_of_disk(entry, bytes)))
            return;
    }
    if (directory->damage.found())
        set_medium_fault(list, "%s", directory->damage.text);
}

plus3_name name_of(const medium_file& file)
{
    plus3_name name{};
    name.user = user_of(file);
    std::memcpy(name.field, file.name, sizeof name.field);
    return name;
}

}  // namespace

bool is_disk_file_called(const medium_file& file, std::string_view typed)
{
    plus3_name name{};
    return !parse_plus3_name(typed, name, cpm_entry::MAX_FILE_USER).found() && same_plus3_name(name, name_of(file));
}

shown_name show_disk_file_name(const medium_file& file) { return show_plus3_name(name_of(file)); }

// A file without a +3 DOS header has no record stream to find, and a damaged one no bytes.
medium_fault refuse_disk_file(const medium_file& file)
{
    if (file.complete)
        return {};
    if (!file.intact)
        return describe_extents_damage(name_of(file));
    return describe_fault("%u:%s has no +3 DOS header: not a GENS source file from +3 DOS", user_of(file),
                          show_disk_file_name(file).text);
}

// #1   0:PROG.GEN         161  +3 DOS header
void list_disk_file(std::FILE* out, std::size_t place, const medium_file& file)
{
    const shown_name name = show_disk_file_name(file);
    // user and name in a column of 15
    const unsigned user = user_of(file);
    const int width = 15 - (user < 10 ? 2 : 3) - static_cast<int>(std::strlen(name.text));
    // the record stream's length, as a tape's list gives it, or the directory's
    std::fprintf(out, "#%-3zu %u:%s%*s %6u  %s%s%s\n", place, user, name.text, width > 0 ? width : 0, "",
                 static_cast<unsigned>(file.length),
                 file.type, is_gens_source_file(file) ? ", GENS source by content" : "",
                 file.complete && !file.intact ? ", checksum fails" : "");
}
