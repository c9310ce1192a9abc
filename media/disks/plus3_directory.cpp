// The +3 DOS directory: CP/M 2.2 entries over blocks counted from the first track
// after the reserved ones; one entry covers up to 16 (or 8 wide) blocks.
#include "plus3_directory.h"
#include "plus3_entries.h"

#include "bytes.h"

#include <algorithm>
#include <cstring>

namespace {

constexpr std::string_view UNKNOWN_FORMAT = "not a +3 DOS disk format this program knows";

// Where logical track lt lies: one side, or both taken in turn.
void place_track(const disk_format& format, unsigned lt, unsigned& track, unsigned& side)
{
    track = format.sides == 2 ? lt / 2 : lt;
    side = format.sides == 2 ? lt % 2 : 0;
}

// What of the format the image does not hold, or nothing: every track of the format
// holds its sectors, ids from 1, of its size (and, exactly, no others).
medium_fault map_sectors(const dsk_image& image, const disk_format& format, bool exactly,
                         std::size_t (&sector_at)[MAX_SECTORS])
{
    const unsigned logical_tracks = format.tracks * format.sides;
    if (logical_tracks * format.sectors > MAX_SECTORS)
        return describe_fault("no image holds %u tracks of %u sectors", logical_tracks, format.sectors);
    for (unsigned lt = 0; lt < logical_tracks; ++lt) {
        unsigned track = 0, side = 0;
        place_track(format, lt, track, side);
        if (!has_dsk_track(image, track, side))
            return describe_fault("track %u side %u is not there", track, side);
        if (const unsigned count = count_dsk_sectors(image, track, side); exactly && count != format.sectors)
            return describe_fault("track %u side %u has %u sectors, not %u", track, side, count, format.sectors);
        for (unsigned s = 0; s < format.sectors; ++s) {
            const unsigned id = plus3_format::FIRST_SECTOR_ID + s;
            dsk_sector sector{};
            if (!find_dsk_sector(image, track, side, static_cast<std::uint8_t>(id), sector))
                return describe_fault("track %u side %u has no sector %u", track, side, id);
            if (sector.size != format.sector_size) {
                return describe_fault("sector %u of track %u side %u holds %u bytes, not %u", id, track, side,
                                        static_cast<unsigned>(sector.size), format.sector_size);
            }
            sector_at[lt * format.sectors + s] = sector.data_at;
        }
    }
    return {};
}

disk_format standard_format()
{
    disk_format format{};
    format.sides = plus3_format::SIDES;
    format.tracks = plus3_format::TRACKS;
    format.sectors = plus3_format::SECTORS;
    format.sector_size = plus3_format::SECTOR_SIZE;
    format.reserved_tracks = plus3_format::RESERVED_TRACKS;
    format.block_size = plus3_format::BLOCK_SIZE;
    format.directory_blocks = plus3_format::DIRECTORY_BLOCKS;
    return format;
}

// The boot sector's format description, when it is one (a +3 or PCW disk with numbers in range).
bool read_boot_format(const dsk_image& image, disk_format& format, bool& successive)
{
    dsk_sector boot{};
    if (!find_dsk_sector(image, 0, 0, plus3_format::FIRST_SECTOR_ID, boot) || boot.size < boot_format::SIZE)
        return false;
    const std::span<const std::uint8_t> layout = image.bytes.subspan(boot.data_at, boot_format::SIZE);
    const unsigned sides = layout[boot_format::SIDES_AT] & boot_format::SIDES_MASK;
    if ((layout[boot_format::FORMAT_AT] != boot_format::FORMAT_PLUS3 && layout[boot_format::FORMAT_AT] != boot_format::FORMAT_PCW)
        || sides > boot_format::SIDES_SUCCESSIVE || layout[boot_format::TRACKS_AT] == 0 || layout[boot_format::SECTORS_AT] == 0
        || layout[boot_format::SECTOR_SHIFT_AT] > 5 || layout[boot_format::BLOCK_SHIFT_AT] > 7
        || layout[boot_format::DIRECTORY_BLOCKS_AT] == 0)
        return false;
    format = {};
    format.sides = sides == boot_format::SIDES_SINGLE ? 1 : 2;
    format.tracks = layout[boot_format::TRACKS_AT];
    format.sectors = layout[boot_format::SECTORS_AT];
    format.sector_size = 128u << layout[boot_format::SECTOR_SHIFT_AT];
    format.reserved_tracks = layout[boot_format::RESERVED_TRACKS_AT];
    format.block_size = 128u << layout[boot_format::BLOCK_SHIFT_AT];
    format.directory_blocks = layout[boot_format::DIRECTORY_BLOCKS_AT];
    successive = sides == boot_format::SIDES_SUCCESSIVE;
    return true;
}

// Block count, entry count and the width of block numbers; false for what +3 DOS cannot hold.
bool derive_format(disk_format& format)
{
    if ((format.block_size != 1024 && format.block_size != 2048) || format.block_size < format.sector_size
        || format.reserved_tracks >= format.tracks * format.sides)
        return false;
    const unsigned data_bytes = (format.tracks * format.sides - format.reserved_tracks) * format.sectors * format.sector_size;
    format.blocks = data_bytes / format.block_size;
    format.directory_entries = format.directory_blocks * format.block_size / unsigned{cpm_entry::SIZE};
    format.wide_block_numbers = format.blocks > cpm_entry::MAX_8_BIT_BLOCKS;
    const unsigned slots = block_slots(format);
    format.extents_per_entry = slots * format.block_size / cpm_entry::EXTENT_SIZE;
    return format.directory_blocks < format.blocks && format.directory_entries <= MAX_DIRECTORY_ENTRIES
           && format.extents_per_entry >= 1;
}

// A valid format description is the disk's, and an image that does not hold it is
// damaged; without one, only an image of exactly the standard format's geometry is
// taken for a +3 disk: a disk of another format would be written over.
medium_fault read_disk_format(const dsk_image& image, plus3_directory& directory)
{
    disk_format format{};
    bool successive = false;
    if (read_boot_format(image, format, successive)) {
        if (successive || !derive_format(format))
            return describe_fault("%.*s", static_cast<int>(UNKNOWN_FORMAT.size()), UNKNOWN_FORMAT.data());
        if (const medium_fault misfit = map_sectors(image, format, false, directory.sector_at); misfit.found())
            return describe_fault("damaged disk: unlike its format description, %s", misfit.text);
        directory.format = format;
        return {};
    }
    format = standard_format();
    medium_fault misfit{};
    if (image.tracks != format.tracks)
        misfit = describe_fault("%u tracks, not %u", image.tracks, format.tracks);
    else if (image.sides != format.sides)
        misfit = describe_fault("%u sides, not %u", image.sides, format.sides);
    else
        misfit = map_sectors(image, format, true, directory.sector_at);
    if (misfit.found())
        return describe_fault("not a +3 disk this program can trust: no format description, and %s", misfit.text);
    derive_format(format);  // true of the standard format
    directory.format = format;
    return {};
}

unsigned extent_of(std::span<const std::uint8_t> entry)
{
    return entry[cpm_entry::S2_AT] * cpm_entry::EX_RANGE + (entry[cpm_entry::EX_AT] & cpm_entry::EX_MASK);
}

std::span<const std::uint8_t> entry_bytes(std::span<const std::uint8_t> image, const plus3_directory& directory, unsigned e)
{
    return image.subspan(directory.entry_at[e], cpm_entry::SIZE);
}

void read_entry_name(std::span<const std::uint8_t> entry, plus3_name& name)
{
    name.user = entry[cpm_entry::USER_AT];
    for (std::size_t i = 0; i < NAME_FIELD_SIZE; ++i)
        name.field[i] = entry[cpm_entry::NAME_AT + i] & static_cast<std::uint8_t>(~cpm_entry::ATTRIBUTE_BIT);
}

// The entries of one file carry the same bytes; names that differ only in case are two files.
bool same_name(const plus3_name& a, const plus3_name& b)
{
    return a.user == b.user && std::memcmp(a.field, b.field, NAME_FIELD_SIZE) == 0;
}

bool is_block_used(const plus3_directory& directory, unsigned block)
{
    return (directory.block_used[block / 8] >> (block % 8)) & 1;
}

void note_damage(plus3_directory& directory, const medium_fault& problem)
{
    if (!directory.damage.found())
        directory.damage = problem;
}

// Each entry's place in the directory image: entries fill the first blocks' sectors in turn.
void place_entries(plus3_directory& directory)
{
    const disk_format& format = directory.format;
    const unsigned first_sector = format.reserved_tracks * format.sectors;
    for (unsigned e = 0; e < format.directory_entries; ++e) {
        const unsigned at = e * cpm_entry::SIZE;
        directory.entry_at[e] = directory.sector_at[first_sector + at / format.sector_size] + at % format.sector_size;
    }
}

// Marks the entry's blocks used, noting a block used twice or past the disk.
void claim_blocks(plus3_directory& directory, std::span<const std::uint8_t> entry)
{
    for (unsigned slot = 0; slot < block_slots(directory.format); ++slot) {
        const unsigned block = block_number(directory.format, entry, slot);
        if (block == 0)
            continue;
        if (block >= directory.format.blocks)
            note_damage(directory, describe_fault("damaged directory: block %u is past the end of the disk", block));
        else if (is_block_used(directory, block))
            note_damage(directory, describe_fault("damaged directory: block %u is used twice", block));
        else
            mark_block(directory.block_used, block, true);
    }
}

// Records, length and soundness of a file from its entries in extent order.
void add_up_extents(std::span<const std::uint8_t> image, plus3_directory& directory, plus3_file& file)
{
    const disk_format& format = directory.format;
    bool sound = true;
    std::uint32_t records = 0;
    unsigned last_bytes = 0;  // S1 of the last entry
    for (unsigned j = 0; j < file.entries; ++j) {
        const std::span<const std::uint8_t> entry = entry_bytes(image, directory, directory.in_order[file.first + j]);
        const unsigned extent = extent_of(entry);
        const unsigned rc = entry[cpm_entry::RC_AT];
        const unsigned within = extent % format.extents_per_entry;
        sound = sound && extent / format.extents_per_entry == j && rc <= cpm_entry::EXTENT_RECORDS;
        if (j + 1 < file.entries)
            sound = sound && within == format.extents_per_entry - 1 && rc == cpm_entry::EXTENT_RECORDS;
        const unsigned entry_records = within * cpm_entry::EXTENT_RECORDS + rc;
        const unsigned needed = (entry_records * cpm_entry::RECORD_SIZE + format.block_size - 1) / format.block_size;
        for (unsigned slot = 0; slot < needed && slot < block_slots(format); ++slot)
            sound = sound && block_number(format, entry, slot) != 0 && block_number(format, entry, slot) < format.blocks;
        sound = sound && needed <= block_slots(format);
        records += entry_records;
        last_bytes = entry[cpm_entry::S1_AT];
    }
    sound = sound && last_bytes < cpm_entry::RECORD_SIZE;
    file.records = records;
    file.length = records * cpm_entry::RECORD_SIZE;
    if (records > 0 && last_bytes != 0 && last_bytes < cpm_entry::RECORD_SIZE)
        file.length -= cpm_entry::RECORD_SIZE - last_bytes;
    file.damaged = !sound;
    if (!sound)
        note_damage(directory, describe_extents_damage(file.name));
}

// Whether the entry is one of a file's: user areas 0 to 31, but for CP/M 3's passwords.
// Any status but those, a free entry's, a label's and time stamps' leaves the
// directory untrusted: what it holds is unknown, and a write could lose it.
bool is_file_entry(plus3_directory& directory, std::span<const std::uint8_t> entry, unsigned e)
{
    const std::uint8_t status = entry[cpm_entry::USER_AT];
    if (status == cpm_entry::FREE || status == cpm_entry::LABEL || status == cpm_entry::TIME_STAMPS)
        return false;
    if (status > cpm_entry::MAX_FILE_USER) {
        note_damage(directory,
                    describe_fault("directory entry %u has status 0x%02X: can't be trusted for writing", e, status));
        return false;
    }
    return status <= cpm_entry::MAX_USER || (entry[cpm_entry::EX_AT] & cpm_entry::PASSWORD_MODE_BITS) == 0;
}

// Orders the entries of files by name, then by extent, then by their place,
// so that each file's entries lie together in extent order.
bool comes_before(std::span<const std::uint8_t> image, const plus3_directory& directory, unsigned a, unsigned b)
{
    const std::span<const std::uint8_t> x = entry_bytes(image, directory, a);
    const std::span<const std::uint8_t> y = entry_bytes(image, directory, b);
    if (x[cpm_entry::USER_AT] != y[cpm_entry::USER_AT])
        return x[cpm_entry::USER_AT] < y[cpm_entry::USER_AT];
    for (std::size_t i = 0; i < NAME_FIELD_SIZE; ++i) {
        const auto p = static_cast<std::uint8_t>(x[cpm_entry::NAME_AT + i] & ~cpm_entry::ATTRIBUTE_BIT);
        const auto q = static_cast<std::uint8_t>(y[cpm_entry::NAME_AT + i] & ~cpm_entry::ATTRIBUTE_BIT);
        if (p != q)
            return p < q;
    }
    if (extent_of(x) != extent_of(y))
        return extent_of(x) < extent_of(y);
    return a < b;
}

// Gathers the files' entries into files, each file's entries in extent order.
// The entries are sorted once, so that a directory of many files costs no
// more than its entries; the files come in the order of their first entries.
void list_files(std::span<const std::uint8_t> image, plus3_directory& directory)
{
    const disk_format& format = directory.format;
    directory.file_count = 0;
    unsigned listed = 0;
    for (unsigned e = 0; e < format.directory_entries; ++e) {
        const std::span<const std::uint8_t> entry = entry_bytes(image, directory, e);
        if (!is_file_entry(directory, entry, e))
            continue;
        directory.file_entries[listed] = static_cast<std::uint16_t>(e);
        ++listed;
        claim_blocks(directory, entry);
    }
    std::uint16_t by_name[MAX_DIRECTORY_ENTRIES];
    std::copy(directory.file_entries, directory.file_entries + listed, by_name);
    std::sort(by_name, by_name + listed,
              [&](unsigned a, unsigned b) { return comes_before(image, directory, a, b); });
    // by each file's first entry: where its entries start in by_name, and how many
    std::uint16_t starts_at[MAX_DIRECTORY_ENTRIES];
    std::uint16_t entries_of[MAX_DIRECTORY_ENTRIES] = {};
    for (unsigned i = 0, end = 0; i < listed; i = end) {
        unsigned first_entry = by_name[i];
        plus3_name name{};
        read_entry_name(entry_bytes(image, directory, by_name[i]), name);
        for (end = i + 1; end < listed; ++end) {
            plus3_name next{};
            read_entry_name(entry_bytes(image, directory, by_name[end]), next);
            if (!same_name(name, next))
                break;
            first_entry = std::min<unsigned>(first_entry, by_name[end]);
        }
        starts_at[first_entry] = static_cast<std::uint16_t>(i);
        entries_of[first_entry] = static_cast<std::uint16_t>(end - i);
    }
    unsigned first = 0;
    for (unsigned i = 0; i < listed; ++i) {
        const unsigned e = directory.file_entries[i];
        if (entries_of[e] == 0)
            continue;
        plus3_file& file = directory.files[directory.file_count];
        ++directory.file_count;
        file = {};
        read_entry_name(entry_bytes(image, directory, e), file.name);
        file.first = first;
        file.entries = entries_of[e];
        for (unsigned j = 0; j < file.entries; ++j) {
            const std::uint16_t entry_number = by_name[starts_at[e] + j];
            directory.in_order[first + j] = entry_number;
            file.read_only |= (entry_bytes(image, directory, entry_number)[cpm_entry::READ_ONLY_AT] & cpm_entry::ATTRIBUTE_BIT) != 0;
        }
        first += file.entries;
        add_up_extents(image, directory, file);
    }
}

}  // namespace

medium_fault read_plus3_directory(const dsk_image& image, plus3_directory& directory)
{
    directory.file_count = 0;
    directory.damage = {};
    std::memset(directory.block_used, 0, sizeof directory.block_used);
    if (const medium_fault problem = read_disk_format(image, directory); problem.found())
        return problem;
    for (unsigned b = 0; b < directory.format.directory_blocks; ++b)
        mark_block(directory.block_used, b, true);
    place_entries(directory);
    list_files(image.bytes, directory);
    return {};
}

medium_fault read_plus3_file(std::span<const std::uint8_t> image, const plus3_directory& directory,
                             const plus3_file& file, std::span<std::uint8_t> out)
{
    if (file.damaged)
        return describe_extents_damage(file.name);
    const disk_format& format = directory.format;
    const unsigned sectors_a_block = format.block_size / format.sector_size;
    const unsigned first_sector = format.reserved_tracks * format.sectors;
    std::size_t left = file.length;
    std::size_t at = 0;
    for (unsigned j = 0; j < file.entries && left > 0; ++j) {
        const std::span<const std::uint8_t> entry = entry_bytes(image, directory, directory.in_order[file.first + j]);
        for (unsigned slot = 0; slot < block_slots(format) && left > 0; ++slot) {
            const unsigned block = block_number(format, entry, slot);
            for (unsigned k = 0; k < sectors_a_block && left > 0; ++k) {
                const std::size_t take = std::min<std::size_t>(left, format.sector_size);
                const std::size_t from = directory.sector_at[first_sector + block * sectors_a_block + k];
                std::memcpy(out.data() + at, image.data() + from, take);
                at += take;
                left -= take;
            }
        }
    }
    return {};
}

medium_fault check_plus3_write(const plus3_directory& directory, const plus3_name& name)
{
    if (directory.damage.found())
        return directory.damage;
    if (const int old = find_plus3_file(directory, name); old >= 0 && directory.files[old].read_only)
        return describe_fault("%u:%s is read-only on the disk", name.user, show_plus3_name(directory.files[old].name).text);
    return {};
}

medium_fault describe_extents_damage(const plus3_name& name)
{
    return describe_fault("damaged directory: the extents of %u:%s do not add up", name.user, show_plus3_name(name).text);
}

int find_plus3_file(const plus3_directory& directory, const plus3_name& name)
{
    for (unsigned f = 0; f < directory.file_count; ++f)
        if (same_plus3_name(directory.files[f].name, name))
            return static_cast<int>(f);
    return -1;
}
