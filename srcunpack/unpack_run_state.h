// The state of one run of srcunpack beyond the reader of one plain container
// (whose input stream, announced length and output stay program-wide, in
// srcunpack.h), passed to what uses it: the command line, the medium under
// way and what is chosen and told of it, and -x's names. Plain data, with no
// destructor, since a run ends by a longjmp: the medium's part is reset by
// release_medium and one assignment before each medium.
#pragma once

#include "srcunpack.h"

#include "media.h"
#include "medium_files.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>

namespace srcunpack {

// One medium printed, or media listed (-l, as a table with -t) or their GENS
// source written to files (-x).
enum class run_form : std::uint8_t { PRINT, LIST, TABLE, EXTRACT };

struct command_line {
    run_form form;
    bool quiet;                 // -q: no progress lines and no -x lines; every warning and error all the same
    const char* chosen_name;    // NAME or #N, or null for the form with none
    char** media_paths;         // the media of -l, -t and -x
    int media_count;
    const char* output_folder;  // -x's -d DIR, or null: the current folder
};

struct medium_state {
    const char* path;        // as typed
    const medium* recognised;  // what it is, null until known
    std::uint8_t first_bytes[RECOGNITION_SIZE];  // its start, read without moving the stream
    std::size_t first_size;  // 0 where it cannot be read so (a FIFO)
    std::uint8_t* image;     // the whole file, malloc'd; null until read
    std::size_t image_size;
    bool heard_tone;         // a recording's: a steady tone, a pilot of any speed
    std::uint32_t progress_second;  // a recording's decoding: the second its progress line shows
    bool progress_shown;     // that line is on the terminal
    medium_files files;      // what the walk found, the files handed on
    medium_file chosen;      // the file chosen, taken from the walk
    std::size_t chosen_place;  // its place, from 1; 0 while none is chosen
    bool chosen_for_good;      // no file after it can take its place
    std::size_t wanted_place;  // the place #N names, or 0
    medium_file first_file;    // a plain TAP's first file, as far as the walk goes
    std::size_t files_taken;
    std::FILE* list_output;    // where the walk's files are listed
    bool records_cut_short;    // the records' span ends where the medium cut the data block off
    bool checks_tap_blocks;    // a plain TAP: its blocks' checksums are checked after the records
    char deferred[512];        // warnings and the walk's fault, printed once the records are
    std::size_t deferred_size;
};

// -x: the names given in this run, so that no two files get one, case aside,
// each with the number its next namesake tries first.
struct given_name {
    char name[64];  // empty: a free slot
    unsigned next_number;
};

struct extraction {
    given_name* names_given;  // malloc'd, names_capacity slots, a power of 2
    std::size_t names_count;
    std::size_t names_capacity;
    std::size_t sources_found;  // on the medium under way
    bool any_file_failed;
    const medium_file* file;  // the file under way, its place, and where it goes
    std::size_t place;
    char output_path[4200];
    std::FILE* new_output;  // while it is written
    const char* output_name;  // where text_output goes; null: standard output
};

struct run_state {
    command_line line;
    medium_state input;
    extraction x;
};

}  // namespace srcunpack
