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
    const char* option;        // srcpack's command-line option
    const char* word;          // the kind word on standard error
    const char* name;          // the container's name in warnings
    std::size_t max_data_length;  // the longest record stream its length fields can describe
};

// Record stream limits: every length field is 16 bits; the +3 DOS field also counts
// its 128-byte header, the TAP data block length its flag and checksum bytes.
inline constexpr kind_info KINDS[] = {
    {KIND_PLUS3, "-p3", "+3 DOS\n", "+3 DOS", plus3::MAX_STREAM_LENGTH},
    {KIND_TAP, "-z80", "Z80\n", "Z80 .TAP", 0xFFFF - tap::DATA_BLOCK_EXTRA},
    {KIND_XZX, "-xzx", "XZX\n", "XZX", 0xFFFF},
};

// A +3 DOS file written into a +3 disk image (srcpack -dsk IMAGE NAME), or read from one.
inline constexpr kind_info DISK_KIND = {KIND_PLUS3, "-dsk", "+3 disk\n", "+3 DOS", plus3::MAX_STREAM_LENGTH};

// The TAP file's two blocks as sound (srcpack -wav FILE).
inline constexpr kind_info WAV_KIND = {KIND_TAP, "-wav", "WAV\n", "WAV", 0xFFFF - tap::DATA_BLOCK_EXTRA};

// A TR-DOS code file, the record stream alone in at most 255 sectors of 256
// bytes: on a TR-DOS disk image (srcpack -trd IMAGE NAME), in an .scl archive
// (-scl FILE NAME), or as a Hobeta file (-hobeta FILE).
inline constexpr std::size_t TRDOS_MAX_DATA_LENGTH = 255 * 256;
inline constexpr kind_info TRD_KIND = {KIND_NONE, "-trd", "TR-DOS disk\n", "TR-DOS", TRDOS_MAX_DATA_LENGTH};
inline constexpr kind_info SCL_KIND = {KIND_NONE, "-scl", "SCL archive\n", "TR-DOS", TRDOS_MAX_DATA_LENGTH};
inline constexpr kind_info HOBETA_KIND = {KIND_NONE, "-hobeta", "Hobeta\n", "Hobeta", TRDOS_MAX_DATA_LENGTH};

constexpr const kind_info& info_of(container_kind kind)
{
    for (const kind_info& k : KINDS)
        if (k.kind == kind)
            return k;
    return KINDS[0];  // never reached for a chosen kind
}
