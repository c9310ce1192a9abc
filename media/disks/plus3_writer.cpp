// A file added to the directory, or put in the place of one of the same name
// and user: lowest free entries and blocks first, as cpmtools takes them.
#include "plus3_directory.h"
#include "plus3_entries.h"

#include <algorithm>
#include <cstring>

// Plans the whole write before touching the image: the refusal check, the tally of free entries
// and blocks and both "full" faults come first, so a returned fault leaves the image as it was.
// Entries and sectors are then written in one pass. The directory is const and is not brought up
// to date, so its block map and file list go on describing the image before the write.
medium_fault write_plus3_file(std::span<std::uint8_t> image, const plus3_directory& directory,
                              const plus3_name& name, std::span<const std::uint8_t> data)
{
    if (const medium_fault refusal = check_plus3_write(directory, name); refusal.found())
        return refusal;
    const disk_format& format = directory.format;
    const unsigned slots = block_slots(format);
    const int old = find_plus3_file(directory, name);

    // The old file's entries and blocks are free for the new one.
    std::uint8_t used[MAX_BLOCKS / 8];
    // A working copy, so that blocks can be freed and taken here while the directory's own map
    // stays unchanged.
    std::memcpy(used, directory.block_used, sizeof used);
    bool entry_free[MAX_DIRECTORY_ENTRIES];
    for (unsigned e = 0; e < format.directory_entries; ++e)
        entry_free[e] = image[directory.entry_at[e] + cpm_entry::USER_AT] == cpm_entry::FREE;
    // Done before the counts below, so that a file can be replaced on a full disk if the new one
    // fits in what the old one gives back. A negative index means nothing is replaced.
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
    // An empty file needs no block but still takes one entry, which is what holds its name. With
    // 16 slots, 17 blocks give (17 + 15) / 16 = 2 entries.
    const std::size_t entries_needed = std::max<std::size_t>(1, (blocks_needed + slots - 1) / slots);
    std::size_t blocks_free = 0;
    for (unsigned b = format.directory_blocks; b < format.blocks; ++b)
        blocks_free += ((used[b / 8] >> (b % 8)) & 1) == 0;
    std::size_t entries_free = 0;
    for (unsigned e = 0; e < format.directory_entries; ++e)
        entries_free += entry_free[e];
    if (blocks_needed > blocks_free)
        return describe_fault("disk full");
    if (entries_needed > entries_free)
        return describe_fault("directory full");

    const unsigned sectors_a_block = format.block_size / format.sector_size;
    const unsigned first_sector = format.reserved_tracks * format.sectors;
    const std::size_t entry_capacity = std::size_t{slots} * format.block_size;
    unsigned next_block = format.directory_blocks;
    unsigned next_entry = 0;
    std::size_t done = 0;
    for (std::size_t j = 0; j < entries_needed; ++j) {
        // This search needs no bound: entries_free was found large enough above. The search for a
        // block below relies on blocks_free in the same way.
        while (!entry_free[next_entry])
            ++next_entry;
        entry_free[next_entry] = false;
        const std::span<std::uint8_t> entry = image.subspan(directory.entry_at[next_entry], cpm_entry::SIZE);
        const std::size_t bytes = std::min(data.size() - done, entry_capacity);
        const unsigned records = static_cast<unsigned>((bytes + cpm_entry::RECORD_SIZE - 1) / cpm_entry::RECORD_SIZE);
        // The minus one keeps a full extent under its own number. With 128 records to an extent,
        // 128 records give 0 here and a record count of 128, while 129 give 1 and a count of 1.
        const unsigned within = records == 0 ? 0 : (records - 1) / cpm_entry::EXTENT_RECORDS;
        const unsigned extent = static_cast<unsigned>(j) * format.extents_per_entry + within;
        // Slots that stay zero mean "no block", which is the test the freeing loop above makes.
        std::fill(entry.begin(), entry.end(), 0);
        entry[cpm_entry::USER_AT] = name.user;
        std::memcpy(entry.data() + cpm_entry::NAME_AT, name.field, NAME_FIELD_SIZE);
        entry[cpm_entry::EX_AT] = static_cast<std::uint8_t>(extent & cpm_entry::EX_MASK);
        entry[cpm_entry::S2_AT] = static_cast<std::uint8_t>(extent / cpm_entry::EX_RANGE);
        entry[cpm_entry::RC_AT] = static_cast<std::uint8_t>(records - within * cpm_entry::EXTENT_RECORDS);
        // Only the last entry carries this. With 128-byte records, 300 bytes leave 44, and a whole
        // number of records leaves 0.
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
                // Falls to 0 once the data has run out, so the block's remaining sectors are
                // filled with zeros alone.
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
