// The media srcunpack reads, one row of one table each: how a medium is known,
// what messages call it, how its files are read from its bytes, named,
// matched and listed, and what is refused on it. Recognition, choosing and
// listing run over the rows; nothing outside a medium's own folder knows one.
//
// The order in which a medium is known: a signature at the start, then the
// first word of a plain container (+3 DOS, XZX), then the structure of the
// whole medium for those without a signature (a well-formed TAP first, so
// that no TAP is ever taken for another medium), and last a TAP, which is
// what a file is that is known by nothing else. A TR-DOS name may spell a
// signature (a disk whose first file is called ZXF1prog or SINCLAIR): a file
// whose start is a signature but which fails the structure that signature
// promises, and which holds in full the structure of a TR-DOS disk or a
// Hobeta file, is that disk or file.
#pragma once

#include "containers.h"
#include "kinds.h"
#include "medium_files.h"
#include "recording_reader.h"
#include "shown_bytes.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <span>
#include <string_view>

// Bytes at the start of a medium: first, and second at second_at when there is one.
struct signature {
    std::string_view first;
    std::size_t second_at = 0;
    std::string_view second = {};
};

struct medium {
    const char* word;  // the kind word on standard error
    const char* noun;  // where the messages say its files are: "tape", "disk"

    // How it is known: either of its signatures, a first word, or its structure.
    signature signatures[2] = {};
    std::string_view first_word = {};
    bool (*has_structure)(std::span<const std::uint8_t> bytes) = nullptr;
    // Known by a signature or a first word: whether the whole file holds what that
    // start promises; null where the start alone tells it.
    bool (*holds_own_structure)(std::span<const std::uint8_t> bytes) = nullptr;
    // Known by its structure, told in full: it outweighs a signature whose structure fails.
    bool outweighs_signature = false;

    // A recording of the tape's sound, read from its stream into the blocks
    // it carries, which read_files then walks in place of the medium's bytes.
    decoded_recording (*read_recording)(std::FILE* in, progress_shower show) = nullptr;
    container_kind plain = KIND_NONE;  // a plain container, whose record stream is read as it comes when no file is named
    stream_layout stream = {};    // where that stream lies in the file
    bool (*holds_several)(std::span<const std::uint8_t> start) = nullptr;  // a plain one that is read as files all the same
    bool names_files = true;      // its files have names to choose them by
    bool names_by_place = false;  // those names say only where a file lies, the same on every medium of its kind (a snapshot's runs)

    // Its files from its bytes read whole, each handed to the list in turn.
    void (*read_files)(std::span<const std::uint8_t> bytes, medium_files& list) = nullptr;
    bool (*is_called)(const medium_file& file, std::string_view typed) = nullptr;
    shown_name (*show_file_name)(const medium_file& file) = nullptr;
    void (*list_file)(std::FILE* out, std::size_t place, const medium_file& file) = nullptr;
    medium_fault (*refuse_file)(const medium_file& file) = nullptr;  // why a chosen file can't be printed; null: none is refused
    // What the reader mended in a file's data, told in place of its checksum's
    // warning and failing the run as that does; null: nothing is ever mended.
    medium_fault (*damage_of)(const medium_file& file) = nullptr;
    // A note told of a file at once, that fails nothing (a file made whole from two copies); null: none
    medium_fault (*note_of)(const medium_file& file) = nullptr;
    // The file printed when none is named, out of all of them; null: the first GENS source file.
    const medium_file* (*choose_default)(const medium_files& kept) = nullptr;
    const char* none_found = nullptr;  // the message, after the program and the path, for a medium without files; null: "holds no files"
};

// The most first bytes any signature needs.
inline constexpr std::size_t RECOGNITION_SIZE = 23;

const medium* recognise_by_signature(std::span<const std::uint8_t> start);
const medium* recognise_by_first_word(std::string_view word);
// Whether any medium is known by its structure, so that a medium has to be read whole to be told.
bool media_known_by_structure();
const medium* recognise_by_structure(std::span<const std::uint8_t> bytes);
const medium& tap_medium();
// For a medium known by its start: the row whose full structure the bytes
// hold while they fail the structure of m's start; null: m it is.
const medium* recognise_instead(const medium& m, std::span<const std::uint8_t> bytes);

// The whole order over a medium in memory.
const medium& recognise_medium(std::span<const std::uint8_t> bytes);

// The first word of a medium as the C library's scanf("%8s") reads it: white
// space skipped, then up to 8 bytes up to white space, as far as a 0 byte.
// next_byte gives the medium's bytes in turn from source, and a negative
// number at its end, so that a stream is read no further than scanf reads it.
// Returns the bytes of the word, 0 bytes included: none, where the medium
// ends in white space or before it.
std::size_t read_first_word(int (*next_byte)(void* source), void* source, char (&word)[9]);
std::string_view first_word_of(std::span<const std::uint8_t> bytes, char (&word)[9]);
