// srcunpack: a GENS source file in a container back to plain text on standard output.
#pragma once

#include "kinds.h"
#include "medium_files.h"
#include "media.h"

#include <cstdint>
#include <cstdio>
#include <span>
#include <string_view>

namespace srcunpack {

void set_up_process();  // once per process, before the first run
int run(int argc, char* argv[]);

// Run state, set by run().
extern const char* progname;
extern const char* input_path;

std::string_view read_first_word();  // as far as white space, 8 bytes at most

// Container reader and line decoder.
extern std::FILE* input_file;
extern std::FILE* text_output;  // standard output
extern std::uint32_t data_length;

void open_input(const char* path);
void read_file_from(std::FILE* file);  // the opened file, or a test's
void close_input();
void open_tap();
void open_xzx();
void open_plus3();
void open_plain_tap();  // open_tap, and the checks of its two blocks after the records
// A span of a file read whole; cut_short: the end of the medium cut its data block off.
void read_records_from(std::span<const std::uint8_t> records, bool cut_short);
std::uint64_t decode_line();
std::uint64_t decode_lines(std::uint64_t wanted);  // records until they have taken wanted bytes or more
void check_text_output();
void finish_records();  // after the last record: what ends a run that printed every one
[[noreturn]] void fail_premature_end();

// Media of several files: NAME, #N and -l.
extern const char* chosen_name;
extern bool listing;

// The forms of a run: one medium printed, or media listed (-l, as a table
// with -t) or their GENS source written to files (-x).
enum class run_form : std::uint8_t { PRINT, LIST, TABLE, EXTRACT };
extern run_form form;
extern char** media_paths;
extern int media_count;
extern const char* output_folder;

bool read_arguments(int argc, char* argv[]);  // sets input_path; false: not a form of the command
void reset_medium();
const medium& recognise_input();
const medium& recognised_medium();  // what it found
bool reads_as_it_comes(const medium& m);  // a plain container's one file, read as a stream
void open_chosen_file(const medium& m);
void list_files(const medium& m, file_taker each = nullptr);  // null: as the medium lists its files
void defer_checksum_warning(std::size_t place, const char* shown_name);  // printed after the text
void defer_damage_warning(std::size_t place, const char* shown_name, unsigned stretches);
void note_joined_copies(std::size_t place, const char* shown_name);  // printed at once
void report_chosen_file();  // the warnings so far, at once
int finish_chosen_file();   // the warnings and the walk's fault after the text: the exit status
void release_image();
void walk_files(file_taker take);  // the medium read whole, each file handed to take in turn

// Several media in one run (-l of more than one, -t, -x): each medium's run
// ends on its own, and the run's status is 1 when any failed.
int run_on_each_medium();
void close_text_output();
extern const char* text_output_name;  // null: standard output

}  // namespace srcunpack
