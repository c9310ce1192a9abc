// The state of one run of srcunpack beyond the reader of one plain container
// (whose input stream, announced length and output stay program-wide, in
// srcunpack.h): the command line, the medium under way and what is chosen
// and told of it, and -x's names. Plain data, with no destructor, since a run
// ends by a longjmp: the medium's part is reset by release_medium and one
// assignment before each medium.
#pragma once

#include "srcunpack.h"

#include "media.h"
#include "medium_files.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <span>
#include <string_view>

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

// The command line: false where it is not a form of the command.
bool read_arguments(run_state& run, int argc, char* argv[]);
// After a message about an argument: what it is, if it looks like an option
// given where none goes, else the system's reason for error. Ends the run.
[[noreturn]] void fail_on_argument(const run_state& run, const char* argument, int error);
void tell_option_after_file(const char* name);  // a NAME that is an option: they go before FILE
void print_progress(const run_state& run, const char* text);  // on standard error, unless -q

// The medium: recognised, read whole where it must be, walked.
void release_medium(medium_state& input);
const medium& recognise_input(run_state& run);
using run_taker = bool (*)(run_state& run, const medium_file& file, std::size_t place);
void walk_files(run_state& run, const medium& m, run_taker take);  // m read whole, each file handed to take in turn; null: kept
[[noreturn]] void fail_recording(const run_state& run);

// One medium printed: its plain container's stream as it comes, or the file chosen.
void print_medium(run_state& run, const medium& m);
void list_files(run_state& run, const medium& m, run_taker each);
bool list_each(run_state& run, const medium_file& file, std::size_t place);
void defer_checksum_warning(run_state& run, std::size_t place, const char* shown_name);  // printed after the text
// The file's mended stretches, else its failed checksum, printed after the text: whether either is.
void tell_note(const run_state& run, const medium& m, std::size_t place, const medium_file& file, const char* shown_name);
bool defer_damage_warning(run_state& run, const medium& m, std::size_t place, const medium_file& file,
                          const char* shown_name);
void report_deferred(run_state& run);  // the warnings so far, at once
int finish_chosen_file(run_state& run);   // the warnings and the walk's fault after the text: the exit status

// The record stream, from the input stream or from a span of the image.
void open_stream(run_state& run, const stream_layout& layout);
void read_records_from(run_state& run, std::span<const std::uint8_t> records, bool cut_short);
void print_records(run_state& run);  // as far as the announced length, then what ends a run that printed them all
void check_text_output(const run_state& run);
void close_text_output();
[[noreturn]] void fail_premature_end(run_state& run);
void open_input(const run_state& run, const char* path);

// Several media in one run (-l of more than one, -t, -x): each medium's run
// ends on its own, and the run's status is 1 when any failed.
int run_on_each_medium(run_state& run);

}  // namespace srcunpack
