// Byte arithmetic of the file formats: 16-bit little-endian words and checksums.
#pragma once

#include <cstdint>
#include <span>

constexpr std::uint8_t low_byte(unsigned value) { return static_cast<std::uint8_t>(value & 0xFF); }
constexpr std::uint8_t high_byte(unsigned value) { return static_cast<std::uint8_t>((value >> 8) & 0xFF); }

constexpr void store_word(std::span<std::uint8_t> at, unsigned value)
{
    at[0] = low_byte(value);
    at[1] = high_byte(value);
}

constexpr unsigned load_word(std::span<const std::uint8_t> at) { return at[0] + 256u * at[1]; }

// 8-bit sum that wraps: the +3 DOS header checksum
constexpr std::uint8_t sum_bytes(std::span<const std::uint8_t> bytes)
{
    unsigned sum = 0;
    for (std::uint8_t b : bytes)
        sum += b;
    return low_byte(sum);
}

// XOR of all bytes: the tape block checksum
constexpr std::uint8_t xor_bytes(std::span<const std::uint8_t> bytes, std::uint8_t start = 0)
{
    for (std::uint8_t b : bytes)
        start ^= b;
    return start;
}
