// A zlib stream (RFC 1950) unpacked from memory into a bounded buffer: the
// deflate blocks inside (RFC 1951: stored, fixed and dynamic Huffman), then
// the Adler-32 of what they unpacked to. No allocation and no state beyond
// one call, so that any number of media can inflate at once.
#pragma once

#include "medium_fault.h"

#include <cstddef>
#include <cstdint>
#include <span>

// Unpacks the stream into out and tells the bytes unpacked in written, on
// failure too (the bytes before the damage). A stream that would write more
// than out holds, ends early, uses a code that deflate or its own block does
// not define, reaches back before the start or fails its check is a fault.
// Bytes after the check are not read, as zlib's uncompress ignores them.
medium_fault inflate_zlib(std::span<const std::uint8_t> stream, std::span<std::uint8_t> out, std::size_t& written);

// The Adler-32 checksum of the bytes, as a zlib stream ends with it.
std::uint32_t adler32_of(std::span<const std::uint8_t> bytes);
