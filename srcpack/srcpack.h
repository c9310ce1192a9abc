// srcpack: plain text on standard input to a GENS source file in a container.
#pragma once

#include "kinds.h"
#include "record.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <span>

namespace srcpack {

void set_up_process();  // once per process, before the first run
int run(int argc, char* argv[]);

// Run state, set by run().
extern const char* progname;
extern const char* output_path;

// The options that go before the container's option.
struct run_options {
    const char* tape_name;  // -n NAME, or null: the path as typed
    bool quiet;             // -q: no echo, no progress lines
    bool keep_comments;     // -c
    bool strict;            // -e: a warning fails the run
    bool append;            // -a: onto an existing TAP file
};
extern run_options options;

// "Writing to " where an error message needs the progress line's words that -q kept back, else "".
const char* writing_to_unless_printed();

// Line reader and encoder.
extern std::FILE* text_input;   // standard input
extern std::FILE* echo_output;  // standard error; null: no echo
extern bool keep_comments;      // a comment is copied as it stands, not dropped
extern std::uint8_t record_buffer[record::MAX_SIZE];

// A record in record_buffer and where it comes from; 16 bytes, which a call
// returns in two registers.
struct piece {
    unsigned size;  // the record's bytes; 0 when the input has ended
    unsigned line;  // the input line, counted from 1
    unsigned part;  // 0 for the line's first record, 1 for its second, ...
    std::uint16_t statements;  // on the second record of a line split into statements: how many; else 0
    bool quoted_semicolon;     // its comment begins at ';' between apostrophes: LD A,';'
    bool cut;                  // the line is cut just before it, wherever the 79th byte fell
};

void read_text_from(std::FILE* input);  // standard input unless a test says otherwise
piece encode_piece(unsigned number);
std::size_t write_record(std::size_t size);

// Container writer.
extern std::FILE* output_file;
extern std::uint8_t data_xor;

// The output, written to a temporary file beside path that close_output puts
// in its place (or, where none can serve, to path itself, as it goes).
void create_output(const char* path);
bool output_keeps_file();       // path stays as it was until close_output
bool output_replaces_a_file();  // ... and a file is there now
void abandon_output();          // the temporary file goes: path as it was
void create_memory_output(std::span<std::uint8_t> buffer);
// After create_output: the writer's bytes go to buffer, and close_output has
// render write the file from them.
void gather_output_in(std::span<std::uint8_t> buffer, void (*render)(std::span<const std::uint8_t> written));
void append_to_stream(std::span<const std::uint8_t> bytes);
void flush_stream();
void put_word(unsigned value);
void write_plus3_header();
void write_tap_header(const char* path);
void write_xzx_header(const char* path);
void name_hobeta_file(const char* path, const char* given);  // given: -n's, or null for FILE's own
void write_hobeta_header();
void finish_plus3(std::size_t length);
void finish_tap(std::size_t length);
void finish_xzx(std::size_t length);
void finish_hobeta(std::size_t length);
void check_output();
void close_output();

}  // namespace srcpack
