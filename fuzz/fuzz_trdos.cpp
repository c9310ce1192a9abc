// Any bytes as a TR-DOS disk image and as an .scl archive, read and written in
// memory. The readers must never read past the medium; a file written must
// read back as written, with every other file as it was; a refused write must
// change nothing.
//
// A first byte 0xFF takes the rest as changes to a good disk of three files
// (3 bytes each: a 16-bit place among its catalogue and system sector, a
// value), 0xFE to a good archive of the same files; the last two bytes then
// give the length of the file written, and an odd last byte has it replace
// "two" rather than add "new".
#include "trdos_files.h"
#include "trdos_writer.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

[[noreturn]] void fail_property(const char* what)
{
    std::fprintf(stderr, "trdos: %s\n", what);
    std::abort();
}

using writer = trdos_write (*)(std::span<std::uint8_t>, std::size_t, const trdos_name&, std::span<const std::uint8_t>);
using reader = void (*)(std::span<const std::uint8_t>, medium_files&);

std::vector<std::uint8_t> file_bytes(std::size_t size, unsigned seed)
{
    std::vector<std::uint8_t> bytes(size);
    for (std::size_t i = 0; i < size; ++i)
        bytes[i] = static_cast<std::uint8_t>((i * 7 + seed) ^ (i >> 8));
    return bytes;
}

trdos_name name_of(const char* typed)
{
    trdos_name name{};
    if (parse_trdos_name(typed, name).found())
        fail_property("a good name refused");
    return name;
}

// A medium's room for a write: its bytes, then zeros.
std::vector<std::uint8_t> room_for(const std::vector<std::uint8_t>& medium)
{
    std::vector<std::uint8_t> room(std::max(medium.size() + SCL_WRITE_ROOM, trd::IMAGE_SIZE));
    std::copy(medium.begin(), medium.end(), room.begin());
    return room;
}

std::vector<std::uint8_t> good_medium(writer write, std::vector<std::uint8_t> room, std::size_t size)
{
    for (const char* typed : {"one", "two", "three"}) {
        const trdos_write done = write(room, size, name_of(typed), file_bytes(typed[1] == 'w' ? 700 : 300, 1));
        if (done.refusal.found())
            fail_property("the good medium cannot be made");
        size = done.size;
    }
    room.resize(size);
    return room;
}

std::vector<std::uint8_t> changed(const std::uint8_t* data, std::size_t size, bool disk)
{
    static const std::vector<std::uint8_t> good_disk = [] {
        std::vector<std::uint8_t> room(trd::IMAGE_SIZE);
        make_trd_image(std::span<std::uint8_t, trd::IMAGE_SIZE>(room.data(), room.size()));
        std::vector<std::uint8_t> image = good_medium(write_trd_file, room, trd::IMAGE_SIZE);
        image.resize(2 * trd::TRACK_SIZE);  // it ends after its last used track
        return image;
    }();
    static const std::vector<std::uint8_t> good_archive =
        good_medium(write_scl_file, std::vector<std::uint8_t>(4 * SCL_WRITE_ROOM), 0);
    std::vector<std::uint8_t> medium = disk ? good_disk : good_archive;
    const std::size_t span = disk ? trd::SYSTEM_END : scl::ENTRIES_AT + 3 * scl::ENTRY_SIZE;
    for (std::size_t i = 1; i + 3 <= size; i += 3)
        medium[static_cast<std::size_t>(data[i] | data[i + 1] << 8) % span] = data[i + 2];
    return medium;
}

struct listed {
    std::string name;  // 8 bytes and the type
    std::uint32_t start, length;
    std::vector<std::uint8_t> bytes;
};

std::vector<listed> list_files(const std::vector<std::uint8_t>& medium, reader read, medium_fault& fault)
{
    medium_files list{};
    read(medium, list);
    std::vector<listed> files;
    for (std::size_t i = 0; i < list.count; ++i) {
        const medium_file& f = list.files[i];
        if (f.records.data() < medium.data() || f.records.data() + f.records.size() > medium.data() + medium.size())
            fail_property("a file's sectors outside the medium");
        if (f.records.size() < f.length)
            fail_property("a file's length past its sectors");
        files.push_back({std::string(reinterpret_cast<const char*>(f.name), 8) + static_cast<char>(detail_of<trdos_detail>(f).type), f.start,
                         f.length, std::vector<std::uint8_t>(f.records.begin(), f.records.begin() + f.length)});
    }
    fault = list.fault;
    release_medium_files(list);
    return files;
}

void check_write(const std::vector<std::uint8_t>& medium, writer write, reader read, const std::uint8_t* data, std::size_t size)
{
    medium_fault fault;
    const std::vector<listed> before = list_files(medium, read, fault);
    const bool replacing = size >= 3 && (data[size - 1] & 1) != 0;
    const std::size_t asked = size >= 3 ? static_cast<std::size_t>(data[size - 2] | data[size - 1] << 8) * 2 : 1000;
    const std::size_t length = std::min(asked, trd::MAX_FILE_LENGTH);
    const trdos_name name = name_of(replacing ? "two" : "new");
    const std::string written_name = std::string(reinterpret_cast<const char*>(name.field), 8) + 'C';
    const std::vector<std::uint8_t> added = file_bytes(length, 2);
    std::vector<std::uint8_t> room = room_for(medium);
    const std::vector<std::uint8_t> original = room;
    const trdos_write done = write(room, medium.size(), name, added);
    if (done.refusal.found()) {
        if (room != original)
            fail_property("a refused write changed the medium");
        return;
    }
    if (fault.found() && !medium.empty())  // no bytes: a new archive
        fail_property("a damaged medium written to");
    room.resize(done.size);
    const std::vector<listed> after = list_files(room, read, fault);
    if (fault.found())
        fail_property(fault.text);
    // the written file is the one of its name that holds its bytes; an older one of the name may stay
    bool found = false;
    std::size_t kept = 0;
    for (const listed& l : after) {
        if (!found && l.name == written_name && l.bytes == added && l.start == trd_entry::SOURCE_START) {
            found = true;
            continue;
        }
        bool same = false;
        for (const listed& b : before)
            same = same || (b.name == l.name && b.start == l.start && b.bytes == l.bytes);
        if (!same)
            fail_property("another file changed");
        ++kept;
    }
    bool replaced = false;
    for (const listed& b : before)
        replaced = replaced || b.name == written_name;
    if (!found || kept != before.size() - replaced)
        fail_property("a file lost");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const bool disk_changes = size > 0 && data[0] == 0xFF;
    const bool archive_changes = size > 0 && data[0] == 0xFE;
    const std::vector<std::uint8_t> bytes(data, data + size);
    medium_fault fault;
    list_files(bytes, read_hobeta_file, fault);
    is_hobeta(bytes);
    if (!archive_changes) {
        const std::vector<std::uint8_t> image = disk_changes ? changed(data, size, true) : bytes;
        if (is_trd(image) || disk_changes)
            check_write(image, write_trd_file, read_trd_files, data, size);
        else
            list_files(image, read_trd_files, fault);
    }
    if (!disk_changes) {
        const std::vector<std::uint8_t> archive = archive_changes ? changed(data, size, false) : bytes;
        check_write(archive, write_scl_file, read_scl_files, data, size);
    }
    return 0;
}
