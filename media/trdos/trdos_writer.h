// TR-DOS media written in memory: a code file added to a .trd image or an .scl
// archive, or put in the place of one of the same name and type; a blank disk;
// a Hobeta header.
#pragma once

#include "medium_fault.h"
#include "trdos_layouts.h"

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

// A file's name as the catalogue holds it: 8 bytes, space padded, and its type letter.
struct trdos_name {
    std::uint8_t field[trd_entry::NAME_SIZE];
    std::uint8_t type;
};

// NAME[.C]: 1 to 8 bytes of 0x20-0x7E, stored as typed; the type is the
// letter after the last dot, and only a code file, C, is written.
medium_fault parse_trdos_name(std::string_view text, trdos_name& name);

// The name alone, its dots its own, as a code file: a Hobeta file's name.
medium_fault parse_trdos_base_name(std::string_view text, trdos_name& name);

// A blank 80-track, 2-sided disk as TR-DOS formats it.
void make_trd_image(std::span<std::uint8_t, trd::IMAGE_SIZE> image);

// What a write makes of the medium: its new size, or why it is refused (the
// medium then unchanged).
struct trdos_write {
    medium_fault refusal;
    std::size_t size;
};

// The refusals that need no data: no .trd image, a damaged one, a system
// sector that disagrees with its catalogue.
medium_fault check_trd_write(std::span<const std::uint8_t> image);

// Writes the data as a code file (start 33975) into the image, its first size
// bytes of room; room holds the largest disk (trd::IMAGE_SIZE) and, past size,
// zeros. Every live file of the name and type is marked deleted (another
// tool may have left two) and the new one goes at the first free sector,
// unless one of them is the last file on the disk, which is rewritten in
// place. The system sector's counts follow, as TR-DOS keeps them.
trdos_write write_trd_file(std::span<std::uint8_t> room, std::size_t size, const trdos_name& name,
                           std::span<const std::uint8_t> data);

// The most bytes an archive grows by in one write: a catalogue entry and a
// file's sectors, and the header and sum of a new archive.
inline constexpr std::size_t SCL_WRITE_ROOM = scl::EMPTY_SIZE + scl::ENTRY_SIZE + trd::MAX_FILE_LENGTH;

// The refusals that need no data: no archive, a damaged one, one whose sum fails.
medium_fault check_scl_write(std::span<const std::uint8_t> archive);

// The same for an .scl archive, its first size bytes of room (0: a new archive),
// and room at least SCL_WRITE_ROOM more: a file of the name and type keeps its place in the
// archive; a new one goes at its end. The sum is taken again.
trdos_write write_scl_file(std::span<std::uint8_t> room, std::size_t size, const trdos_name& name,
                           std::span<const std::uint8_t> data);

// The header of a Hobeta file holding the data as a code file.
void fill_hobeta_header(std::span<std::uint8_t, hobeta::HEADER_SIZE> header, const trdos_name& name, std::size_t length);

inline constexpr std::size_t sectors_for(std::size_t length) { return (length + trd::SECTOR_SIZE - 1) / trd::SECTOR_SIZE; }
