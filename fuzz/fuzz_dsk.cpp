// Any bytes as a +3 disk image, read and written in memory. The reader must never
// read past the image; what the writer adds must read back as it was written,
// with every other file as it was; a refused write must change nothing. A write
// never goes to a directory with an entry of unknown status, never replaces a
// read-only file, and keeps passwords, labels and time stamps byte for byte.
//
// A first byte 0xFF takes the rest as changes to a good image holding two files
// (3 bytes each: a 16-bit place among the fields that matter, a value), so that
// the fuzzer reaches deep into directories and track lists; the last two bytes
// then give the length of the file written, and an odd last byte has it replace
// the file 3:B.GEN rather than add 3:NEW.GEN.
#include "dsk_image.h"
#include "plus3_directory.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

[[noreturn]] void fail_property(const char* what)
{
    std::fprintf(stderr, "dsk: %s\n", what);
    std::abort();
}

struct region {
    std::size_t at, size;
};

// The disk information block, track 1's information block, the boot sector's
// format description, the directory
constexpr region CHANGEABLE[] = {{0, 0x100}, {0x1400, 0x100}, {0x200, 10}, {0x1500, 2048}};

std::vector<std::uint8_t> file_bytes(std::size_t size, unsigned seed)
{
    std::vector<std::uint8_t> bytes(size);
    for (std::size_t i = 0; i < size; ++i)
        bytes[i] = static_cast<std::uint8_t>((i * 7 + seed) ^ (i >> 8));
    return bytes;
}

std::vector<std::uint8_t> changed_image(const std::uint8_t* data, std::size_t size)
{
    static const std::vector<std::uint8_t> base = [] {
        std::vector<std::uint8_t> image(plus3_format::IMAGE_SIZE);
        make_plus3_image(std::span<std::uint8_t, plus3_format::IMAGE_SIZE>(image.data(), image.size()));
        for (const char* typed : {"A", "3:B.GEN"}) {
            dsk_image parsed{};
            auto directory = std::make_unique<plus3_directory>();
            plus3_name name{};
            if (read_dsk_image(image, parsed).found() || read_plus3_directory(parsed, *directory).found()
                || parse_plus3_name(typed, name).found()
                || write_plus3_file(image, *directory, name, file_bytes(typed[0] == 'A' ? 3000 : 20000, 1)).found())
                fail_property("the base image cannot be made");
        }
        return image;
    }();
    std::vector<std::uint8_t> image = base;
    std::size_t span = 0;
    for (const region& r : CHANGEABLE)
        span += r.size;
    for (std::size_t i = 1; i + 3 <= size; i += 3) {
        std::size_t at = static_cast<std::size_t>(data[i] | data[i + 1] << 8) % span;
        for (const region& r : CHANGEABLE) {
            if (at < r.size) {
                image[r.at + at] = data[i + 2];
                break;
            }
            at -= r.size;
        }
    }
    return image;
}

struct listed {
    plus3_name name;
    std::vector<std::uint8_t> bytes;
    bool readable;
};

std::vector<listed> list_files(const std::vector<std::uint8_t>& image, const plus3_directory& directory)
{
    std::vector<listed> files;
    for (unsigned f = 0; f < directory.file_count; ++f) {
        const plus3_file& file = directory.files[f];
        listed l{file.name, std::vector<std::uint8_t>(file.length), false};
        l.readable = !read_plus3_file(image, directory, file, l.bytes).found();
        if (l.readable == file.damaged)
            fail_property("a damaged file read, or a sound one refused");
        files.push_back(std::move(l));
    }
    return files;
}

// What a written image must have kept of the directory read before: checked
// against the entries' bytes, not through the reader.
void check_kept_entries(const std::vector<std::uint8_t>& before, const std::vector<std::uint8_t>& after,
                        const plus3_directory& directory, const plus3_name& written)
{
    for (unsigned e = 0; e < directory.format.directory_entries; ++e) {
        const std::size_t at = directory.entry_at[e];
        const std::uint8_t status = before[at];
        const bool password = status >= 16 && status <= 31 && (before[at + 12] & 0xE0) != 0;
        if (status > 31 && status != 0x20 && status != 0x21 && status != 0xE5)
            fail_property("a directory with an entry of unknown status written to");
        if ((password || status == 0x20 || status == 0x21)
            && std::memcmp(before.data() + at, after.data() + at, cpm_entry::SIZE) != 0)
            fail_property("a password, a label or time stamps changed");
        bool same_name = status == written.user;
        for (std::size_t i = 0; i < sizeof written.field; ++i)
            same_name = same_name && std::toupper(before[at + 1 + i] & 0x7F) == written.field[i];
        if (same_name && (before[at + 9] & 0x80) != 0)
            fail_property("a read-only file replaced");
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const bool changes = size > 0 && data[0] == 0xFF;
    std::vector<std::uint8_t> image = changes ? changed_image(data, size) : std::vector<std::uint8_t>(data, data + size);
    std::size_t written_size = 1000;
    if (changes && size >= 3)
        written_size = static_cast<std::size_t>(data[size - 2] | data[size - 1] << 8) * 4;

    dsk_image parsed{};
    static auto directory = std::make_unique<plus3_directory>();
    if (read_dsk_image(image, parsed).found() || read_plus3_directory(parsed, *directory).found())
        return 0;
    const std::vector<listed> before = list_files(image, *directory);

    plus3_name name{};
    const bool replacing = changes && size >= 3 && (data[size - 1] & 1) != 0;
    if (parse_plus3_name(replacing ? "3:B.GEN" : "3:NEW.GEN", name).found())
        fail_property("a good name refused");
    const std::vector<std::uint8_t> added = file_bytes(written_size, 2);
    const std::vector<std::uint8_t> original = image;
    if (write_plus3_file(image, *directory, name, added).found()) {
        if (image != original)
            fail_property("a refused write changed the image");
        return 0;
    }
    if (directory->damage.found())
        fail_property("a damaged directory written to");
    check_kept_entries(original, image, *directory, name);

    static auto again = std::make_unique<plus3_directory>();
    dsk_image reparsed{};
    if (read_dsk_image(image, reparsed).found() || read_plus3_directory(reparsed, *again).found())
        fail_property("the written image does not read back");
    if (again->damage.found())
        fail_property(again->damage.text);
    const std::vector<listed> after = list_files(image, *again);
    std::size_t kept = 0;
    bool found = false;
    for (const listed& l : after) {
        if (l.name.user == name.user && std::memcmp(l.name.field, name.field, sizeof name.field) == 0) {
            if (found || l.bytes != added)
                fail_property("the written file reads back otherwise");
            found = true;
            continue;
        }
        bool same = false;
        for (const listed& b : before)
            same = same
                   || (b.name.user == l.name.user && std::memcmp(b.name.field, l.name.field, sizeof l.name.field) == 0
                       && b.bytes == l.bytes);
        if (!same)
            fail_property("another file changed");
        ++kept;
    }
    std::size_t others = 0;
    for (const listed& b : before)
        others += !(b.name.user == name.user && std::memcmp(b.name.field, name.field, sizeof name.field) == 0);
    if (!found || kept != others)
        fail_property("a file lost");
    return 0;
}
