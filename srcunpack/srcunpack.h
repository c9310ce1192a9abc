// srcunpack: a GENS source file in a container back to plain text on standard output.
#pragma once

#include "kinds.h"
#include "medium_files.h"
#include "recognition.h"

#include <cstdint>
#include <cstdio>
#include <span>

namespace srcunpack {

void set_up_process();  // once per process, before the first run
int run(int argc, char* argv[]);

// Run state, set by run().
extern const char* progname;
extern const char* input_path;

container_kind detect_kind();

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

bool read_arguments(int argc, char* argv[]);  // sets input_path; false: not a form of the command
const signature* recognise_input();           // null: a plain container
bool starts_with_loader();                    // a TAP file read as a tape of several files
void open_chosen_file(const signature* medium, container_kind kind);
void list_files(const signature* medium);
void defer_checksum_warning(std::size_t place, const char* shown_name);  // printed after the text
bool is_gens_source_file(const medium_file& file);  // by its header or by what it holds
void report_chosen_file();  // the warnings so far, at once
int finish_chosen_file();   // the warnings and the walk's fault after the text: the exit status
void release_image();

// The same for a +3 disk image.
const medium_file* choose_disk_file(const medium_files& files, std::size_t place);
void refuse_disk_file(const medium_file& file);
void list_disk_file(std::FILE* out, std::size_t place, const medium_file& file);
const char* disk_file_kind(const medium_file& file);  // as the list shows it

}  // namespace srcunpack
