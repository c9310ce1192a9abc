/*
 * Finds a file's byte range by walking the length words from the tape's start, then puts other
 * bytes in that range within the same buffer.
 */
#include "tap_writer.h"

#include "bytes.h"
#include "tape_layouts.h"

#include <cstring>

tap_blocks blocks_of_tap_file(std::span<const std::uint8_t> tape, std::size_t data_block_at)
{
    std::size_t header_at = 0;
    for (std::size_t at = 0; at < data_block_at;) {
        const std::size_t length = load_word(tape.subspan(at));
        // An empty block advances the walk by its two length bytes but leaves header_at on the
        // block before it.
        if (length > 0)
            header_at = at;
        at += tap_block::LENGTH_SIZE + length;
    }
    return {header_at, data_block_at + tap_block::LENGTH_SIZE + load_word(tape.subspan(data_block_at))};
}

std::size_t splice_tap_file(std::span<std::uint8_t> room, std::size_t size, tap_blocks blocks,
                            std::span<const std::uint8_t> file)
{
    std::uint8_t* const tape = room.data();
    // The tail moves first, or a longer file would overwrite it; memmove, because old and new
    // places may overlap. With to equal to size there is no tail.
    if (blocks.to < size)
        std::memmove(tape + blocks.from + file.size(), tape + blocks.to, size - blocks.to);
    std::memcpy(tape + blocks.from, file.data(), file.size());
    return size - (blocks.to - blocks.from) + file.size();
}
