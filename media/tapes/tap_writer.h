// A TAP tape changed in memory: a file's blocks put at its end, or in the
// place of the blocks of a file on it; every other block stays byte for byte.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

// The blocks a file takes the place of, from..to in the tape.
struct tap_blocks {
    std::size_t from;
    std::size_t to;
};

// The header and data blocks of the file whose data block starts at
// data_block_at, and any empty block between them, which is no file: the
// header is the last block before it that is not empty, as a walk pairs them.
tap_blocks blocks_of_tap_file(std::span<const std::uint8_t> tape, std::size_t data_block_at);

// The tape, size bytes at the start of room, with file in place of the
// blocks; its new size. room holds the tape and the file.
std::size_t splice_tap_file(std::span<std::uint8_t> room, std::size_t size, tap_blocks blocks,
                            std::span<const std::uint8_t> file);
