/*
 * Turns the catalogue of a .trd image, an .scl archive or a Hobeta file into entries of one list,
 * and recognises those formats, matches typed names and prints the list's lines. The three readers
 * share file_of_entry for the fields the formats have in common; each then works out where the
 * sectors lie by its own layout, checks the sizes and passes the file to add_medium_file. A file's
 * records are a view into the bytes given to the reader, so those bytes must outlive its use. A
 * fault ends the reading and leaves the files added before it in place.
 */
#include "trdos_files.h"

#include "bytes.h"
#include "trdos_layouts.h"

#include <cstring>

namespace {

// A catalogue entry as the list has it; an .scl entry holds the same fields but
// for the place, which comes from the archive's order.
medium_file file_of_entry(std::span<const std::uint8_t> entry)
{
    // Reads no further than byte 13, so a 14-byte .scl entry is long enough, as is a Hobeta
    // header, whose byte 13 is not the sector count and is put right by its reader.
    medium_file file{};
    std::memcpy(file.name, entry.data() + trd_entry::NAME_AT, trd_entry::NAME_SIZE);
    file.name_size = trd_entry::NAME_SIZE;
    // its place is a .trd entry's alone: read_trd_files adds it
    const trdos_detail fields = {.type = entry[trd_entry::TYPE_AT], .sectors = entry[trd_entry::SECTORS_AT],
                                 .first_sector = 0, .first_track = 0};
    // The detail must be stored before trdos_file_kind is called below, since that takes the type
    // letter from it.
    put_detail(file, fields);
    file.has_start = true;
    file.start = load_word(entry.subspan(trd_entry::START_AT));
    file.length = load_word(entry.subspan(trd_entry::LENGTH_AT));
    // Only a code file can hold a source; the other types are ruled out by their letter, without a
    // look at their content.
    file.never_source = fields.type != trd_entry::CODE;
    file.type = trdos_file_kind(file);
    file.intact = true;
    file.complete = true;
    return file;
}

trdos_detail detail(const medium_file& file) { return detail_of<trdos_detail>(file); }

// At most 255 × 256 = 65,280 bytes.
std::size_t sectors_size(const medium_file& file) { return std::size_t{detail(file).sectors} * trd::SECTOR_SIZE; }

// A BASIC program's variables are left out of its length, so only its sectors
// can be more than its length needs; no file may have fewer.
bool has_sectors_for_length(const medium_file& file) { return file.length <= sectors_size(file); }

shown_name show_entry_name(const medium_file& file) { return show_name({file.name, trd_entry::NAME_SIZE}); }

std::uint32_t load_scl_sum(std::span<const std::uint8_t> at)
{
    // Two little-endian words, the low one first: 45 23 01 00 gives 0x2345 | 0x0001 << 16 =
    // 0x12345. The high word is widened before the shift so that its top bit cannot land in a sign
    // bit.
    return load_word(at) | std::uint32_t{load_word(at.subspan(2))} << 16;
}

// A half-open run of sectors: end is one past the last, so a file without sectors has first equal
// to end.
struct extent {
    std::size_t first;  // logical sector
    std::size_t end;
};

}  // namespace

bool is_trd(std::span<const std::uint8_t> bytes)
{
    // The size test comes first because the mark and the disk type lie in the system sector, which
    // a shorter file would not have. An unknown type has 0 tracks and is refused.
    return bytes.size() >= trd::SYSTEM_END && bytes.size() % trd::SECTOR_SIZE == 0 && bytes[trd::MARK_AT] == trd::MARK
           && trd::logical_tracks(bytes[trd::DISK_TYPE_AT]) != 0 && bytes.size() <= trd::capacity(bytes[trd::DISK_TYPE_AT]);
}

bool has_scl_structure(std::span<const std::uint8_t> bytes)
{
    if (bytes.size() < scl::ENTRIES_AT)
        return false;
    const unsigned count = bytes[scl::COUNT_AT];
    // Walks to the sum by the counts: one file of 2 sectors puts it at 9 + 14 + 512 = 535, so at
    // least 539 bytes are needed. Bytes after the sum are let through here.
    std::size_t sum_at = scl::ENTRIES_AT + count * scl::ENTRY_SIZE;
    if (bytes.size() < sum_at)
        return false;
    for (unsigned f = 0; f < count; ++f)
        sum_at += std::size_t{bytes[scl::ENTRIES_AT + f * scl::ENTRY_SIZE + trd_entry::SECTORS_AT]} * trd::SECTOR_SIZE;
    return bytes.size() >= sum_at + scl::SUM_SIZE && load_scl_sum(bytes.subspan(sum_at)) == sum_scl(bytes.first(sum_at));
}

bool is_hobeta(std::span<const std::uint8_t> bytes)
{
    // The header's size is tested first, since the checksum reads its bytes. The total must match
    // exactly: a file of 1 sector is 17 + 256 = 273 bytes.
    return bytes.size() >= hobeta::HEADER_SIZE
           && load_word(bytes.subspan(hobeta::CHECKSUM_AT)) == hobeta::checksum(bytes.data())
           && bytes.size() == hobeta::HEADER_SIZE + std::size_t{bytes[hobeta::SECTORS_AT]} * trd::SECTOR_SIZE;
}

void read_trd_files(std::span<const std::uint8_t> bytes, medium_files& list)
{
    // With the system sector there, all 128 entries of 16 bytes are there too, so the loop can
    // take each entry without a further test.
    if (bytes.size() < trd::SYSTEM_END)
        return set_medium_fault(list, "the image ends inside its catalogue");
    // Sectors of the live files accepted so far. An entry adds one extent at most, so MAX_FILES
    // places are enough; only the first taken_count are set.
    extent taken[trd::MAX_FILES];
    unsigned taken_count = 0;
    for (unsigned e = 0; e < trd::MAX_FILES; ++e) {
        const std::span<const std::uint8_t> entry = bytes.subspan(e * trd_entry::SIZE, trd_entry::SIZE);
        if (entry[trd_entry::NAME_AT] == trd_entry::END)
            return;
        // A deleted file's sectors are neither checked nor kept in taken, so a live file over them
        // is no fault.
        if (entry[trd_entry::NAME_AT] == trd_entry::DELETED)
            continue;
        medium_file file = file_of_entry(entry);
        trdos_detail place = detail(file);
        place.first_sector = entry[trd_entry::FIRST_SECTOR_AT];
        place.first_track = entry[trd_entry::FIRST_TRACK_AT];
        put_detail(file, place);
        const shown_name name = show_entry_name(file);
        if (place.first_sector >= trd::SECTORS_A_TRACK)
            return set_medium_fault(list, "catalogue entry %u \"%s\" starts at sector %u, past a track's 16", e + 1,
                                    name.text, place.first_sector);
        // Track 1, sector 3 and 5 sectors give first = 1 × 16 + 3 = 19 and end = 24.
        const extent sectors = {std::size_t{place.first_track} * trd::SECTORS_A_TRACK + place.first_sector,
                                std::size_t{place.first_track} * trd::SECTORS_A_TRACK + place.first_sector
                                    + place.sectors};
        // A file without sectors occupies nothing, so its entry may name track 0.
        if (place.sectors != 0 && place.first_track < trd::FIRST_FILE_TRACK)
            return set_medium_fault(list, "catalogue entry %u \"%s\" lies in the catalogue's track", e + 1, name.text);
        // This also keeps the subspan for the records inside the image.
        if (sectors.end * trd::SECTOR_SIZE > bytes.size())
            return set_medium_fault(list, "catalogue entry %u \"%s\" runs past the end of the image", e + 1, name.text);
        // A length of 257 bytes with 1 sector is refused; with 2 or more it passes.
        if (!has_sectors_for_length(file))
            return set_medium_fault(list, "catalogue entry %u \"%s\" has %u sectors, fewer than its %u bytes need", e + 1,
                                    name.text, place.sectors, static_cast<unsigned>(file.length));
        // Two half-open runs overlap when each starts before the other ends: 19-24 and 24-30 only
        // touch, while 19-24 and 23-30 share sector 23.
        for (unsigned t = 0; t < taken_count; ++t)
            if (sectors.first < taken[t].end && taken[t].first < sectors.end)
                return set_medium_fault(list, "catalogue entry %u \"%s\" lies over the sectors of another file", e + 1,
                                        name.text);
        if (sectors.end > sectors.first)
            taken[taken_count++] = sectors;
        file.records = bytes.subspan(sectors.first * trd::SECTOR_SIZE, sectors_size(file));
        if (!add_medium_file(list, file))
            return;
    }
}

void read_scl_files(std::span<const std::uint8_t> bytes, medium_files& list)
{
    if (bytes.size() < scl::ENTRIES_AT)
        return set_medium_fault(list, "the archive ends inside its header");
    const unsigned count = bytes[scl::COUNT_AT];
    const std::size_t data_at = scl::ENTRIES_AT + count * scl::ENTRY_SIZE;
    if (bytes.size() < data_at)
        return set_medium_fault(list, "the archive ends inside its catalogue");
    // The sum follows the last file's sectors; each file is told whether it holds.
    std::size_t sum_at = data_at;
    // Found from the counts alone, before any file is read, so that the warning about a failing
    // sum is set even if a later entry ends the reading with a fault.
    for (unsigned f = 0; f < count; ++f)
        sum_at += std::size_t{bytes[scl::ENTRIES_AT + f * scl::ENTRY_SIZE + trd_entry::SECTORS_AT]} * trd::SECTOR_SIZE;
    const bool sum_there = bytes.size() >= sum_at + scl::SUM_SIZE;
    const bool sum_fails = sum_there && load_scl_sum(bytes.subspan(sum_at)) != sum_scl(bytes.first(sum_at));
    if (sum_fails)
        list.warning = describe_fault("the archive's sum fails: its files may be damaged");
    std::size_t at = data_at;
    for (unsigned f = 0; f < count; ++f) {
        const std::span<const std::uint8_t> entry = bytes.subspan(scl::ENTRIES_AT + f * scl::ENTRY_SIZE, scl::ENTRY_SIZE);
        medium_file file = file_of_entry(entry);
        const shown_name name = show_entry_name(file);
        // on a disk made of the archive, the catalogue would end there
        if (entry[trd_entry::NAME_AT] == trd_entry::END)
            return set_medium_fault(list, "file %u \"%s\" starts with the catalogue's end mark", f + 1, name.text);
        // Must come before the records are taken, as the sectors counted may go past the end of
        // the bytes.
        if (at + sectors_size(file) > bytes.size())
            return set_medium_fault(list, "the archive ends inside file %u \"%s\"", f + 1, name.text);
        if (!has_sectors_for_length(file))
            return set_medium_fault(list, "file %u \"%s\" has %u sectors, fewer than its %u bytes need", f + 1, name.text,
                                    detail(file).sectors, static_cast<unsigned>(file.length));
        file.records = bytes.subspan(at, sectors_size(file));
        // Moves on before the test for a deleted file: the archive holds that file's sectors too,
        // and without this step each later file would get the wrong ones.
        at += sectors_size(file);
        if (entry[trd_entry::NAME_AT] == trd_entry::DELETED)
            continue;
        if (!add_medium_file(list, file))
            return;
    }
    // Reached once every entry has been gone through, so the files are listed and only the sum is
    // cut off.
    if (!sum_there)
        set_medium_fault(list, "the archive ends before its sum");
}

void read_hobeta_file(std::span<const std::uint8_t> bytes, medium_files& list)
{
    if (bytes.size() < hobeta::HEADER_SIZE)
        return set_medium_fault(list, "the file ends inside its Hobeta header");
    // The first 13 bytes of the header are laid out as a catalogue entry's, so the shared reader
    // gets the name, type, start and length right.
    medium_file file = file_of_entry(bytes);
    trdos_detail counted = detail(file);
    counted.sectors = bytes[hobeta::SECTORS_AT];  // after a zero byte, where a catalogue has its count
    put_detail(file, counted);
    // A wrong checksum only clears intact; the file is still listed if its sizes agree.
    file.intact = load_word(bytes.subspan(hobeta::CHECKSUM_AT)) == hobeta::checksum(bytes.data());
    if (bytes.size() < hobeta::HEADER_SIZE + sectors_size(file))
        return set_medium_fault(list, "the file ends inside its sectors");
    if (!has_sectors_for_length(file))
        return set_medium_fault(list, "the file has %u sectors, fewer than its %u bytes need", counted.sectors,
                                static_cast<unsigned>(file.length));
    // Ends with the sectors counted, so bytes after them are left out.
    file.records = bytes.subspan(hobeta::HEADER_SIZE, sectors_size(file));
    add_medium_file(list, file);
}

std::uint32_t sum_scl(std::span<const std::uint8_t> bytes)
{
    std::uint32_t sum = 0;
    for (const std::uint8_t b : bytes)
        sum += b;
    return sum;
}

bool is_trdos_file_called(const medium_file& file, std::string_view typed)
{
    const auto is_name = [&file](std::string_view name) {
        // The length is tested first so that memcmp stays inside the 8-byte field. What is left of
        // the field must be spaces: PROG matches "PROG    " but not "PROGRAM ".
        if (name.size() > trd_entry::NAME_SIZE || std::memcmp(file.name, name.data(), name.size()) != 0)
            return false;
        for (std::size_t i = name.size(); i < trd_entry::NAME_SIZE; ++i)
            if (file.name[i] != ' ')
                return false;
        return true;
    };
    // a name may hold a dot itself: NAME.C is tried as a name too
    if (!typed.empty() && is_name(typed))
        return true;
    // At least 3 characters, so that a name stands before the dot and letter: PROG.C is split into
    // PROG and C. The cast makes a letter above 0x7F compare equal where char is signed.
    return typed.size() >= 3 && typed[typed.size() - 2] == '.'
           && static_cast<std::uint8_t>(typed.back()) == detail(file).type && is_name(typed.substr(0, typed.size() - 2));
}

shown_name show_trdos_file_name(const medium_file& file)
{
    // Room for the 8 bytes of the name, the dot and the type letter.
    std::uint8_t name[trd_entry::NAME_SIZE + 2];
    std::size_t size = trd_entry::NAME_SIZE;
    // Only trailing spaces go; those inside the name stay, and a name of nothing but spaces is
    // shown as .C or the like.
    while (size > 0 && file.name[size - 1] == ' ')
        --size;
    std::memcpy(name, file.name, size);
    name[size++] = '.';
    name[size++] = detail(file).type;
    return show_name({name, size});
}

const char* trdos_file_kind(const medium_file& file)
{
    // Each result is a string literal, so the pointer kept in file.type stays good when the file
    // is copied.
    switch (detail(file).type) {
    case trd_entry::BASIC: return "BASIC";
    case trd_entry::CODE: return "code";
    case trd_entry::DATA: return "data array";
    case trd_entry::SEQUENTIAL: return "sequential";
    default: return "unknown type";
    }
}

void list_trdos_file(std::FILE* out, std::size_t place, const medium_file& file)
{
    const std::uint8_t type[] = {detail(file).type};
    // The shown_name temporaries live until fprintf returns, so their text can be passed without
    // being kept in variables.
    std::fprintf(out, "#%-3zu \"%s\" %-4s %5u  %5u  %3u%s\n", place, show_entry_name(file).text, show_name(type).text,
                 static_cast<unsigned>(file.start), static_cast<unsigned>(file.length), unsigned{detail(file).sectors},
                 holds_gens_source(file) ? "  GENS source by content" : "");
}
