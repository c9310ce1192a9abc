// The files on a TAP, TZX or PZX tape image held in memory.
#pragma once

#include "medium_files.h"
#include "shown_bytes.h"

#include <cstdint>
#include <cstdio>
#include <span>
#include <string_view>

// TAPE_DECODED: the blocks decoded from a recording (decoded_block in decoded_tape.h).
enum tape_format : std::uint8_t { TAPE_TAP, TAPE_TZX, TAPE_PZX, TAPE_DECODED };

// Appends the tape's files to the list in the order they come, or hands each
// to the list's taker once it is whole (a header once the block after it is
// seen), so that a walk keeps none. A walk that meets damage gives the files
// found before it, a data block that the end of the tape cuts off among them,
// and says what is wrong in the list's fault. The files' record spans point
// into the bytes; an empty block is no file.
void read_tape_files(std::span<const std::uint8_t> bytes, tape_format format, medium_files& list);

// The word a header's type byte is listed by.
const char* tape_type_word(std::uint8_t type);

// A file as the fields of a tape header describe it, from the type byte on
// (tape_header in tape_layouts.h); its checksum, data and records are the caller's.
medium_file file_of_tape_header(std::span<const std::uint8_t> fields);

// A time in a recording as m:ss.
void show_recording_time(std::uint32_t ms, char (&out)[16]);

// How srcunpack names, matches and lists a tape's files.
bool is_tape_file_called(const medium_file& file, std::string_view typed);
shown_name show_tape_file_name(const medium_file& file);
void list_tape_file(std::FILE* out, std::size_t place, const medium_file& file);

// A TAP that starts with a loader's header: a tape of several files, not one GENS source.
bool starts_with_loader(std::span<const std::uint8_t> start);
// A TAP whose blocks chain exactly to its end, each by its length word, none too short for a flag and a checksum.
bool is_well_formed_tap(std::span<const std::uint8_t> bytes);
