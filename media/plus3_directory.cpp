// The +3 DOS directory: CP/M 2.2 entries over blocks counted from the first track
// after the reserved ones; one entry covers up to 16 (or 8 wide) blocks.
#include "plus3_directory.h"

#include "bytes.h"

#include <algorithm>
#include <cstring>

namespace {

// Printed through %.*s with its length, since a string_view promises no terminating zero.
constexpr std::string_view UNKNOWN_FORMAT = "not a +3 DOS disk format this program knows";
// The colon matters although parse_plus3_name cuts the text at the first one: a second colon stays
// in the name and is refused here. A second dot is caught the same way.
constexpr std::string_view FORBIDDEN = "<>.,;:=?*[]";

// Name and type lie side by side in an entry, so they are copied and compared as one run; in
// plus3_name::field the type starts at NAME_SIZE.
constexpr std::size_t NAME_FIELD_SIZE = cpm_entry::NAME_SIZE + cpm_entry::TYPE_SIZE;

// Where logical track lt lies: one side, or both taken in turn.
void place_track(const disk_format& format, unsigned lt, unsigned& track, unsigned& side)
{
    // On two sides logical track 5 is track 2, side 1; on one side it is track 5, side 0.
    track = format.sides == 2 ? lt / 2 : lt;
    side = format.sides == 2 ? lt % 2 : 0;
}

// True when every track of the format holds its sectors, ids from 1, of its size.
bool map_sectors(const dsk_image& image, const disk_format& format, std::size_t (&sector_at)[MAX_SECTORS])
{
    const unsigned logical_tracks = format.tracks * format.sides;
    // Checked before the loop writes anything, as sector_at has a fixed size.
    if (logical_tracks * format.sectors > MAX_SECTORS)
        return false;
    for (unsigned lt = 0; lt < logical_tracks; ++lt) {
        unsigned track = 0, side = 0;
        place_track(format, lt, track, side);
        for (unsigned s = 0; s < format.sectors; ++s) {
            dsk_sector sector{};
            if (!find_dsk_sector(image, track, side, static_cast<std::uint8_t>(plus3_format::FIRST_SECTOR_ID + s), sector)
                || sector.size != format.sector_size)
                return false;
            // The index is a logical sector number that runs on across tracks: with 9 sectors a
            // track, s = 3 on logical track 2 goes to 21. The value is an offset into the image's
            // bytes, so later code reaches a sector without searching again. After a failure the
            // table is left partly filled.
            sector_at[lt * format.sectors + s] = sector.data_at;
        }
    }
    return true;
}

// Sets the geometry alone; block count, entry count and number width stay zero until derive_format
// works them out.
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

// The boot sector's specification, when it is one (a +3 or PCW disk with numbers in range).
bool read_disk_spec(const dsk_image& image, disk_format& format, bool& successive)
{
    dsk_sector boot{};
    if (!find_dsk_sector(image, 0, 0, plus3_format::FIRST_SECTOR_ID, boot) || boot.size < disk_spec::SIZE)
        return false;
    const std::span<const std::uint8_t> spec = image.bytes.subspan(boot.data_at, disk_spec::SIZE);
    const unsigned sides = spec[disk_spec::SIDES_AT] & disk_spec::SIDES_MASK;
    // The limits on the shifts keep sectors to 4096 bytes and blocks to 16384; derive_format
    // narrows the block size further and checks the reserved tracks. The format is not touched
    // until the whole test has passed.
    if ((spec[disk_spec::FORMAT_AT] != disk_spec::FORMAT_PLUS3 && spec[disk_spec::FORMAT_AT] != disk_spec::FORMAT_PCW)
        || sides > disk_spec::SIDES_SUCCESSIVE || spec[disk_spec::TRACKS_AT] == 0 || spec[disk_spec::SECTORS_AT] == 0
        || spec[disk_spec::SECTOR_SHIFT_AT] > 5 || spec[disk_spec::BLOCK_SHIFT_AT] > 7
        || spec[disk_spec::DIRECTORY_BLOCKS_AT] == 0)
        return false;
    format = {};
    format.sides = sides == disk_spec::SIDES_SINGLE ? 1 : 2;
    format.tracks = spec[disk_spec::TRACKS_AT];
    format.sectors = spec[disk_spec::SECTORS_AT];
    // Sizes are stored as powers of two over 128: a shift of 2 gives 512 bytes, one of 3 gives
    // 1024.
    format.sector_size = 128u << spec[disk_spec::SECTOR_SHIFT_AT];
    format.reserved_tracks = spec[disk_spec::RESERVED_TRACKS_AT];
    format.block_size = 128u << spec[disk_spec::BLOCK_SHIFT_AT];
    format.directory_blocks = spec[disk_spec::DIRECTORY_BLOCKS_AT];
    // Handed back separately because place_track knows just the alternating order of sides;
    // read_disk_format turns a successive disk down.
    successive = sides == disk_spec::SIDES_SUCCESSIVE;
    return true;
}

// Depends on wide_block_numbers, so derive_format must set that before it calls this.
unsigned block_slots(const disk_format& format)
{
    constexpr unsigned SLOTS = cpm_entry::BLOCKS_SIZE;
    return format.wide_block_numbers ? SLOTS / 2 : SLOTS;
}

// Block count, entry count and the width of block numbers; false for what +3 DOS cannot hold.
bool derive_format(disk_format& format)
{
    // A block at least as large as a sector keeps the later sectors-per-block division from giving
    // zero. The test on reserved tracks keeps the unsigned subtraction below from wrapping.
    if ((format.block_size != 1024 && format.block_size != 2048) || format.block_size < format.sector_size
        || format.reserved_tracks >= format.tracks * format.sides)
        return false;
    // With 40 tracks on one side, one of them reserved, and 9 sectors of 512 bytes, this is 39 * 9
    // * 512 = 179712 bytes: 175 blocks of 1024, the odd half block being dropped.
    const unsigned data_bytes = (format.tracks * format.sides - format.reserved_tracks) * format.sectors * format.sector_size;
    format.blocks = data_bytes / format.block_size;
    format.directory_entries = format.directory_blocks * format.block_size / unsigned{cpm_entry::SIZE};
    format.wide_block_numbers = format.blocks > cpm_entry::MAX_8_BIT_BLOCKS;
    const unsigned slots = block_slots(format);
    // 16 slots of 2048 bytes hold two 16K extents and 8 slots of 2048 hold one. 8 slots of 1024
    // hold half an extent, which comes out as 0 and is refused below.
    format.extents_per_entry = slots * format.block_size / cpm_entry::EXTENT_SIZE;
    // The directory must leave at least one block for data, and its entries must fit the arrays
    // sized by MAX_DIRECTORY_ENTRIES.
    return format.directory_blocks < format.blocks && format.directory_entries <= MAX_DIRECTORY_ENTRIES
           && format.extents_per_entry >= 1;
}

// A specification that agrees with the sectors present is final: if its format can't be handled,
// that is an error, not a reason to try the standard one. The standard format is tried when there
// is no valid specification or the sectors don't bear it out.
disk_problem read_disk_format(const dsk_image& image, plus3_directory& directory)
{
    disk_format format{};
    bool successive = false;
    if (read_disk_spec(image, format, successive) && map_sectors(image, format, directory.sector_at)) {
        if (successive || !derive_format(format))
            return describe_problem("%.*s", static_cast<int>(UNKNOWN_FORMAT.size()), UNKNOWN_FORMAT.data());
        directory.format = format;
        return {};
    }
    format = standard_format();
    // Fills sector_at again from the start, over whatever a failed attempt with the specification
    // left there.
    if (!map_sectors(image, format, directory.sector_at) || !derive_format(format))
        return describe_problem("%.*s", static_cast<int>(UNKNOWN_FORMAT.size()), UNKNOWN_FORMAT.data());
    directory.format = format;
    return {};
}

// The slot must be below block_slots. A wide number takes two bytes, so slot 3 is read at bytes 6
// and 7 of the block list.
unsigned block_number(const disk_format& format, std::span<const std::uint8_t> entry, unsigned slot)
{
    const std::span<const std::uint8_t> blocks = entry.subspan(cpm_entry::BLOCKS_AT, cpm_entry::BLOCKS_SIZE);
    return format.wide_block_numbers ? load_word(blocks.subspan(2 * slot)) : blocks[slot];
}

// EX holds the low part of the extent number and S2 counts whole ranges of it: with a range of 32,
// S2 = 1 and EX = 3 make extent 35.
unsigned extent_of(std::span<const std::uint8_t> entry)
{
    return entry[cpm_entry::S2_AT] * cpm_entry::EX_RANGE + (entry[cpm_entry::EX_AT] & cpm_entry::EX_MASK);
}

// Valid once place_entries has filled entry_at.
std::span<const std::uint8_t> entry_bytes(std::span<const std::uint8_t> image, const plus3_directory& directory, unsigned e)
{
    return image.subspan(directory.entry_at[e], cpm_entry::SIZE);
}

// The attribute bit shares a byte with each character; with it cleared, a file compares equal to
// its typed name whatever attributes it has.
void read_entry_name(std::span<const std::uint8_t> entry, plus3_name& name)
{
    name.user = entry[cpm_entry::USER_AT];
    for (std::size_t i = 0; i < NAME_FIELD_SIZE; ++i)
        name.field[i] = entry[cpm_entry::NAME_AT + i] & static_cast<std::uint8_t>(~cpm_entry::ATTRIBUTE_BIT);
}

// Compares the space padding too, so both names must be padded to the full field, as
// parse_plus3_name does.
bool same_name(const plus3_name& a, const plus3_name& b)
{
    return a.user == b.user && std::memcmp(a.field, b.field, NAME_FIELD_SIZE) == 0;
}

// One bit a block, lowest bit first: block 10 is bit 2 of byte 1.
bool is_block_used(const plus3_directory& directory, unsigned block)
{
    return (directory.block_used[block / 8] >> (block % 8)) & 1;
}

// Takes the bare bitmap rather than the directory so that write_plus3_file can work on a copy. It
// checks no range: the block must be below the format's block count.
void mark_block(std::uint8_t* used, unsigned block, bool in_use)
{
    const auto bit = static_cast<std::uint8_t>(1u << (block % 8));
    used[block / 8] = static_cast<std::uint8_t>(in_use ? used[block / 8] | bit : used[block / 8] & ~bit);
}

// Keeps the first problem found; later ones don't replace it.
void note_damage(plus3_directory& directory, const disk_problem& problem)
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
        // With 512-byte sectors entry 20 starts at byte 640, which is byte 128 of the second
        // directory sector. Sector sizes are multiples of the entry size, so an entry doesn't
        // straddle two sectors, which may lie apart in the image.
        directory.entry_at[e] = directory.sector_at[first_sector + at / format.sector_size] + at % format.sector_size;
    }
}

// Marks the entry's blocks used, noting a block used twice or past the disk.
void claim_blocks(plus3_directory& directory, std::span<const std::uint8_t> entry)
{
    for (unsigned slot = 0; slot < block_slots(directory.format); ++slot) {
        const unsigned block = block_number(directory.format, entry, slot);
        // Zero marks an unused slot; block 0 itself belongs to the directory.
        if (block == 0)
            continue;
        // The range test comes first because the other two branches index the bitmap by block. The
        // directory's own blocks are marked before this runs, so an entry that names one is
        // reported as using a block twice.
        if (block >= directory.format.blocks)
            note_damage(directory, describe_problem("damaged directory: block %u is past the end of the disk", block));
        else if (is_block_used(directory, block))
            note_damage(directory, describe_problem("damaged directory: block %u is used twice", block));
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
        // An entry that covers several extents carries the number of the last one it fills; this
        // is that extent's position within the entry.
        const unsigned within = extent % format.extents_per_entry;
        // Entry j must cover the j-th group of extents, so a missing or a duplicate entry makes
        // the file unsound.
        sound = sound && extent / format.extents_per_entry == j && rc <= cpm_entry::EXTENT_RECORDS;
        // Just the last entry may be partly filled; a short one before it would leave a hole in
        // the file.
        if (j + 1 < file.entries)
            sound = sound && within == format.extents_per_entry - 1 && rc == cpm_entry::EXTENT_RECORDS;
        // The extents before the last one in the entry count as full. With two extents an entry,
        // extent 3 and RC 16 give 128 + 16 = 144 records, or 9 blocks of 2048 bytes.
        const unsigned entry_records = within * cpm_entry::EXTENT_RECORDS + rc;
        const unsigned needed = (entry_records * cpm_entry::RECORD_SIZE + format.block_size - 1) / format.block_size;
        // Checks the slots the records call for. read_plus3_file relies on this when it turns
        // block numbers into sectors without checks of its own.
        for (unsigned slot = 0; slot < needed && slot < block_slots(format); ++slot)
            sound = sound && block_number(format, entry, slot) != 0 && block_number(format, entry, slot) < format.blocks;
        sound = sound && needed <= block_slots(format);
        records += entry_records;
        last_bytes = entry[cpm_entry::S1_AT];
    }
    sound = sound && last_bytes < cpm_entry::RECORD_SIZE;
    file.records = records;
    file.length = records * cpm_entry::RECORD_SIZE;
    // S1 is the count of bytes used in the last record, with 0 for a full one: 3 records with S1 =
    // 10 make 384 - 118 = 266 bytes.
    if (records > 0 && last_bytes != 0 && last_bytes < cpm_entry::RECORD_SIZE)
        file.length -= cpm_entry::RECORD_SIZE - last_bytes;
    // Damage is kept twice: the file's flag stops it from being read, the directory's stops any
    // write to the disk.
    file.damaged = !sound;
    if (!sound) {
        char name[13];
        format_plus3_name(file.name, name);
        note_damage(directory, describe_problem("damaged directory: the extents of %u:%s do not add up", file.name.user, name));
    }
}

// Gathers the entries of user areas 0 to 15 into files, each file's entries in extent order.
void list_files(std::span<const std::uint8_t> image, plus3_directory& directory)
{
    // Holds the directory numbers of the entries that belong to files, in directory order; the
    // first `listed` of them are valid.
    static std::uint16_t owner[MAX_DIRECTORY_ENTRIES];  // the file of each entry
    const disk_format& format = directory.format;
    directory.file_count = 0;
    unsigned listed = 0;
    for (unsigned e = 0; e < format.directory_entries; ++e) {
        const std::span<const std::uint8_t> entry = entry_bytes(image, directory, e);
        if (entry[cpm_entry::USER_AT] > cpm_entry::MAX_USER)
            continue;  // free, deleted, a label or time stamps
        plus3_name name{};
        read_entry_name(entry, name);
        unsigned f = 0;
        // Ends at file_count when the name is new, so files are listed in the order their first
        // entries appear. There can't be more files than entries.
        while (f < directory.file_count && !same_name(directory.files[f].name, name))
            ++f;
        if (f == directory.file_count) {
            directory.files[f] = {};
            directory.files[f].name = name;
            ++directory.file_count;
        }
        ++directory.files[f].entries;
        owner[listed] = static_cast<std::uint16_t>(e);
        ++listed;
        claim_blocks(directory, entry);
    }
    // The second pass gives each file a run of its own in in_order: files of 2 and 3 entries start
    // at 0 and 2. It needs the entry counts that the first pass made.
    unsigned first = 0;
    for (unsigned f = 0; f < directory.file_count; ++f) {
        plus3_file& file = directory.files[f];
        file.first = first;
        unsigned placed = 0;
        for (unsigned i = 0; i < listed; ++i) {
            const std::span<const std::uint8_t> entry = entry_bytes(image, directory, owner[i]);
            plus3_name name{};
            read_entry_name(entry, name);
            if (!same_name(name, file.name))
                continue;
            // insertion by extent number: a file has few entries
            unsigned at = first + placed;
            // Entries with equal extent numbers stay in directory order; add_up_extents then finds
            // the duplicate.
            while (at > first && extent_of(entry_bytes(image, directory, directory.in_order[at - 1])) > extent_of(entry)) {
                directory.in_order[at] = directory.in_order[at - 1];
                --at;
            }
            directory.in_order[at] = owner[i];
            ++placed;
        }
        first += file.entries;
        // Must come after the file's run is complete and sorted, since it reads the entries
        // through in_order.
        add_up_extents(image, directory, file);
    }
}

}  // namespace

// Returns a problem when the format is unknown. A damaged directory is still a success, with the
// damage noted in directory.damage, so its files can be listed and the sound ones read.
disk_problem read_plus3_directory(const dsk_image& image, plus3_directory& directory)
{
    directory.file_count = 0;
    directory.damage = {};
    std::memset(directory.block_used, 0, sizeof directory.block_used);
    if (const disk_problem problem = read_disk_format(image, directory); problem.found())
        return problem;
    // Done before any entry is read, so that claim_blocks sees these blocks as taken.
    for (unsigned b = 0; b < directory.format.directory_blocks; ++b)
        mark_block(directory.block_used, b, true);
    place_entries(directory);
    list_files(image.bytes, directory);
    return {};
}

// The file must come from this directory, as its `first` indexes in_order, and `out` must have
// room for file.length bytes.
disk_problem read_plus3_file(std::span<const std::uint8_t> image, const plus3_directory& directory,
                             const plus3_file& file, std::span<std::uint8_t> out)
{
    if (file.damaged) {
        char name[13];
        format_plus3_name(file.name, name);
        return describe_problem("damaged directory: the extents of %u:%s do not add up", file.name.user, name);
    }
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
                // The last sector is copied in part when the length ends inside it.
                const std::size_t take = std::min<std::size_t>(left, format.sector_size);
                // Blocks are counted from the first sector after the reserved tracks: with 9
                // sectors before them and 2 a block, block 5 with k = 1 is logical sector 9 + 10 +
                // 1 = 20.
                const std::size_t from = directory.sector_at[first_sector + block * sectors_a_block + k];
                std::memcpy(out.data() + at, image.data() + from, take);
                at += take;
                left -= take;
            }
        }
    }
    return {};
}

// The result is an index into directory.files, or -1 when there is no such file in that user area.
int find_plus3_file(const plus3_directory& directory, const plus3_name& name)
{
    for (unsigned f = 0; f < directory.file_count; ++f)
        if (same_name(directory.files[f].name, name))
            return static_cast<int>(f);
    return -1;
}

// Changes the image in place but not the directory, which must be read again before it is used
// further. Both space checks come before the first write, so a failure leaves the image as it was.
// The data must not lie inside the image, as the sectors are filled by memcpy.
disk_problem write_plus3_file(std::span<std::uint8_t> image, const plus3_directory& directory,
                              const plus3_name& name, std::span<const std::uint8_t> data)
{
    // With damage the map of used blocks can't be relied on, and a new file might land on
    // another's data.
    if (directory.damage.found())
        return directory.damage;
    const disk_format& format = directory.format;
    const unsigned slots = block_slots(format);
    const int old = find_plus3_file(directory, name);

    // The old file's entries and blocks are free for the new one.
    static std::uint8_t used[MAX_BLOCKS / 8];
    std::memcpy(used, directory.block_used, sizeof used);
    static bool entry_free[MAX_DIRECTORY_ENTRIES];
    for (unsigned e = 0; e < format.directory_entries; ++e)
        entry_free[e] = image[directory.entry_at[e] + cpm_entry::USER_AT] == cpm_entry::FREE;
    if (old >= 0) {
        const plus3_file& file = directory.files[old];
        for (unsigned j = 0; j < file.entries; ++j) {
            const unsigned e = directory.in_order[file.first + j];
            entry_free[e] = true;
            for (unsigned slot = 0; slot < slots; ++slot)
                if (const unsigned block = block_number(format, image.subspan(directory.entry_at[e], cpm_entry::SIZE), slot);
                    block != 0)
                    mark_block(used, block, false);
        }
    }
    const std::size_t blocks_needed = (data.size() + format.block_size - 1) / format.block_size;
    // An empty file still needs an entry to carry its name. 40000 bytes in blocks of 1024 need 40
    // blocks and, at 16 slots, 3 entries.
    const std::size_t entries_needed = std::max<std::size_t>(1, (blocks_needed + slots - 1) / slots);
    std::size_t blocks_free = 0;
    for (unsigned b = format.directory_blocks; b < format.blocks; ++b)
        blocks_free += ((used[b / 8] >> (b % 8)) & 1) == 0;
    std::size_t entries_free = 0;
    for (unsigned e = 0; e < format.directory_entries; ++e)
        entries_free += entry_free[e];
    if (blocks_needed > blocks_free)
        return describe_problem("disk full");
    if (entries_needed > entries_free)
        return describe_problem("directory full");

    const unsigned sectors_a_block = format.block_size / format.sector_size;
    const unsigned first_sector = format.reserved_tracks * format.sectors;
    const std::size_t entry_capacity = std::size_t{slots} * format.block_size;
    unsigned next_block = format.directory_blocks;
    unsigned next_entry = 0;
    std::size_t done = 0;
    for (std::size_t j = 0; j < entries_needed; ++j) {
        // Needs no bound: the count above showed enough free entries. The search for a free block
        // below rests on its count in the same way.
        while (!entry_free[next_entry])
            ++next_entry;
        entry_free[next_entry] = false;
        const std::span<std::uint8_t> entry = image.subspan(directory.entry_at[next_entry], cpm_entry::SIZE);
        const std::size_t bytes = std::min(data.size() - done, entry_capacity);
        const unsigned records = static_cast<unsigned>((bytes + cpm_entry::RECORD_SIZE - 1) / cpm_entry::RECORD_SIZE);
        // The -1 keeps a full extent in its place: 128 records are extent 0 with RC 128, not
        // extent 1 with RC 0.
        const unsigned within = records == 0 ? 0 : (records - 1) / cpm_entry::EXTENT_RECORDS;
        // With two extents an entry, 200 records in entry 1 give within = 1, extent 3 and RC 72,
        // which add_up_extents turns back into 200.
        const unsigned extent = static_cast<unsigned>(j) * format.extents_per_entry + within;
        // Clears S1 and the block slots that stay unused, where zero means no block; a reused
        // entry would otherwise keep old numbers.
        std::ranges::fill(entry, 0);
        entry[cpm_entry::USER_AT] = name.user;
        std::memcpy(entry.data() + cpm_entry::NAME_AT, name.field, NAME_FIELD_SIZE);
        entry[cpm_entry::EX_AT] = static_cast<std::uint8_t>(extent & cpm_entry::EX_MASK);
        entry[cpm_entry::S2_AT] = static_cast<std::uint8_t>(extent / cpm_entry::EX_RANGE);
        entry[cpm_entry::RC_AT] = static_cast<std::uint8_t>(records - within * cpm_entry::EXTENT_RECORDS);
        // Zero when the data ends on a record boundary, which add_up_extents reads as a full last
        // record.
        if (j + 1 == entries_needed)
            entry[cpm_entry::S1_AT] = static_cast<std::uint8_t>(data.size() % cpm_entry::RECORD_SIZE);
        for (unsigned slot = 0; slot * format.block_size < bytes; ++slot) {
            while ((used[next_block / 8] >> (next_block % 8)) & 1)
                ++next_block;
            mark_block(used, next_block, true);
            if (format.wide_block_numbers)
                store_word(entry.subspan(cpm_entry::BLOCKS_AT + 2 * slot), next_block);
            else
                entry[cpm_entry::BLOCKS_AT + slot] = static_cast<std::uint8_t>(next_block);
            // the block's bytes after the end of the file are zero, as cpmtools leaves them
            for (unsigned k = 0; k < sectors_a_block; ++k) {
                const std::span<std::uint8_t> sector =
                    image.subspan(directory.sector_at[first_sector + next_block * sectors_a_block + k], format.sector_size);
                // Becomes 0 once the data has run out, so the remaining sectors of the last block
                // are filled with zeros entirely.
                const std::size_t take = std::min<std::size_t>(data.size() - done, format.sector_size);
                std::memcpy(sector.data(), data.data() + done, take);
                std::fill(sector.begin() + static_cast<std::ptrdiff_t>(take), sector.end(), 0);
                done += take;
            }
        }
    }
    // what is left of the old file's entries is deleted, as CP/M deletes: the user byte only
    for (unsigned e = 0; e < format.directory_entries; ++e)
        if (entry_free[e] && image[directory.entry_at[e] + cpm_entry::USER_AT] != cpm_entry::FREE)
            image[directory.entry_at[e] + cpm_entry::USER_AT] = cpm_entry::FREE;
    return {};
}

// Accepts an optional user area, a name and an optional type, as in 3:game.bas; without a prefix
// the user area is 0. After a failure the name may be partly filled and is not to be used.
disk_problem parse_plus3_name(std::string_view text, plus3_name& name)
{
    name = {};
    std::ranges::fill(name.field, ' ');
    if (const std::size_t colon = text.find(':'); colon != std::string_view::npos) {
        const std::string_view user(text.data(), colon);
        unsigned value = 0;
        // Any bad character, or a digit after the value has passed 15, gives 99, which sticks to
        // the end; the value therefore can't overflow however long the prefix is. "16" reaches 16
        // and is refused below, "007" is 7.
        for (const char c : user)
            value = c >= '0' && c <= '9' && value <= cpm_entry::MAX_USER ? value * 10 + static_cast<unsigned>(c - '0') : 99;
        if (user.empty() || value > cpm_entry::MAX_USER)
            return describe_problem("user area must be 0 to 15");
        name.user = static_cast<std::uint8_t>(value);
        text.remove_prefix(colon + 1);
    }
    const std::size_t dot = text.find('.');
    // (no substr: its range check would bring in the C++ runtime)
    const bool typed = dot != std::string_view::npos;
    // A name that ends in a dot has an empty type and gives the same field as one without the dot.
    const std::string_view base(text.data(), typed ? dot : text.size());
    const std::string_view type = typed ? std::string_view(text.data() + dot + 1, text.size() - dot - 1) : std::string_view();
    if (base.empty() || base.size() > cpm_entry::NAME_SIZE)
        return describe_problem("the name must be 1 to 8 characters");
    for (const std::string_view part : {base, type})
        for (const char c : part) {
            // Unsigned, so bytes from 0x80 up fail the upper limit instead of comparing as
            // negative, and print as two hex digits.
            const auto byte = static_cast<unsigned char>(c);
            if (byte <= ' ' || byte >= 0x7F)
                return describe_problem("byte 0x%02X is not allowed in a file name", byte);
            if (FORBIDDEN.find(c) != std::string_view::npos)
                return describe_problem("'%c' is not allowed in a file name", c);
        }
    if (type.size() > cpm_entry::TYPE_SIZE)
        return describe_problem("the type must be at most 3 characters");
    // Stored in capitals, so names typed in either case find the same file; just the ASCII letters
    // are changed.
    for (std::size_t i = 0; i < base.size(); ++i)
        name.field[i] = static_cast<std::uint8_t>(base[i] >= 'a' && base[i] <= 'z' ? base[i] - 'a' + 'A' : base[i]);
    for (std::size_t i = 0; i < type.size(); ++i)
        name.field[cpm_entry::NAME_SIZE + i] =
            static_cast<std::uint8_t>(type[i] >= 'a' && type[i] <= 'z' ? type[i] - 'a' + 'A' : type[i]);
    return {};
}

// The 13 characters are 8 of name, a dot, 3 of type and the closing zero. The user area is left
// out; the messages here print it themselves.
void format_plus3_name(const plus3_name& name, char (&text)[13])
{
    std::size_t at = 0;
    for (std::size_t i = 0; i < cpm_entry::NAME_SIZE && name.field[i] != ' '; ++i)
        text[at++] = static_cast<char>(name.field[i]);
    if (name.field[cpm_entry::NAME_SIZE] != ' ')
        text[at++] = '.';
    for (std::size_t i = cpm_entry::NAME_SIZE; i < NAME_FIELD_SIZE && name.field[i] != ' '; ++i)
        text[at++] = static_cast<char>(name.field[i]);
    text[at] = '\0';
}
