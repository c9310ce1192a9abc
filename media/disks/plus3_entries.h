// What the directory's reader and writer share: an entry's block numbers and
// the map of the blocks in use. Private to media/.
#pragma once

#include "bytes.h"
#include "plus3_directory.h"

inline constexpr std::size_t NAME_FIELD_SIZE = cpm_entry::NAME_SIZE + cpm_entry::TYPE_SIZE;

inline unsigned block_slots(const disk_format& format)
{
    constexpr unsigned SLOTS = cpm_entry::BLOCKS_SIZE;
    return format.wide_block_numbers ? SLOTS / 2 : SLOTS;
}

inline unsigned block_number(const disk_format& format, std::span<const std::uint8_t> entry, unsigned slot)
{
    const std::span<const std::uint8_t> blocks = entry.subspan(cpm_entry::BLOCKS_AT, cpm_entry::BLOCKS_SIZE);
    return format.wide_block_numbers ? load_word(blocks.subspan(2 * slot)) : blocks[slot];
}

inline void mark_block(std::uint8_t* used, unsigned block, bool in_use)
{
    const auto bit = static_cast<std::uint8_t>(1u << (block % 8));
    used[block / 8] = static_cast<std::uint8_t>(in_use ? used[block / 8] | bit : used[block / 8] & ~bit);
}
