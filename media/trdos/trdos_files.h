// The files of the TR-DOS media as a list of the media's kind: a .trd disk
// image's catalogue, an .scl archive's, and the one file of a Hobeta file.
// A file's records span is its sectors, in the medium's bytes; its length is
// the catalogue's.
#pragma once

#include "medium_files.h"
#include "shown_bytes.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <span>
#include <string_view>

// What the list keeps of a TR-DOS file besides its name (the 8 bytes of its
// entry), start and length: the catalogue entry's other fields, as the file's detail.
struct trdos_detail {
    std::uint8_t type;          // the type letter
    std::uint8_t sectors;       // its length in sectors
    std::uint8_t first_sector;  // .trd: where its sectors start
    std::uint8_t first_track;
};

// A .trd image has no signature: its system sector tells it (the TR-DOS mark
// and a disk type), and a size of whole sectors no larger than that type's
// disk. A snapshot (.sna, .z80) or a Hobeta file is never whole sectors, so
// that two bytes of its screen or text never make it a disk.
bool is_trd(std::span<const std::uint8_t> bytes);

// What a file that starts with the .scl signature holds as well: the
// sectors its catalogue counts, then the sum of every byte before it.
bool has_scl_structure(std::span<const std::uint8_t> bytes);

// A Hobeta file is known by its header's checksum and a size that is its
// header and the sectors it counts.
bool is_hobeta(std::span<const std::uint8_t> bytes);

// The live files of the catalogue up to its end mark; the list's fault tells
// a damaged image (a file past the end of the image, in the catalogue's track
// or over another, with fewer sectors than its length needs), after the files
// before it.
void read_trd_files(std::span<const std::uint8_t> bytes, medium_files& list);

// The same for an .scl archive; a sum that fails is no fault, since its files
// are all there, but the list's warning.
void read_scl_files(std::span<const std::uint8_t> bytes, medium_files& list);

void read_hobeta_file(std::span<const std::uint8_t> bytes, medium_files& list);

// The 32-bit sum that ends an .scl archive, over the bytes before it.
std::uint32_t sum_scl(std::span<const std::uint8_t> bytes);

// NAME or NAME.T, up to 8 bytes and the type letter, the padding spaces
// optional, matched as typed: TR-DOS tells upper from lower case.
bool is_trdos_file_called(const medium_file& file, std::string_view typed);

// NAME.T, the padding left out, through the filter of untrusted bytes.
shown_name show_trdos_file_name(const medium_file& file);

// Its kind word: "code", "BASIC", "data array", "sequential", or "unknown type".
const char* trdos_file_kind(const medium_file& file);

// #1   "PROG    " C  33975    251    1  GENS source by content
void list_trdos_file(std::FILE* out, std::size_t place, const medium_file& file);
