// The containers a GENS source file travels in, and what each program says about them.
#pragma once

#include "containers.h"

#include <cstddef>
#include <cstdint>

enum container_kind : std::uint8_t {
    KIND_NONE = 0x00,
    KIND_PLUS3 = 0xFD,
    KIND_XZX = 0xFE,
    KIND_TAP = 0xFF,
};

struct kind_info {
    container_kind kind;
    const char* word;          // the kind word on standard error
    const char* name;          // the container's name in warnings
    std::size_t max_data_length;  // the longest record stream its length fields can describe
};

// Record stream limits: every length field is 16 bits; the +3 DOS field also counts
// its 128-byte header, the TAP data block length its flag and checksum bytes.
inline constexpr kind_info KINDS[] = {
    {KIND_PLUS3, "+3 DOS\n", "+3 DOS", plus3::MAX_STREAM_LENGTH},
    {KIND_TAP, "Z80\n", "Z80 .TAP", 0xFFFF - tap::DATA_BLOCK_EXTRA},
    {KIND_XZX, "XZX\n", "XZX", 0xFFFF},
};

constexpr const kind_info& info_of(container_kind kind)
{
    for (const kind_info& k : KINDS)
        if (k.kind == kind)
            return k;
    return KINDS[0];  // never reached for a chosen kind
}
