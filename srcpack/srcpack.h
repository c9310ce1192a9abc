// srcpack: plain text on standard input to a GENS source file in a container.
#pragma once

#include "kinds.h"
#include "record.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <span>

namespace srcpack {

int run(int argc, char* argv[]);

// Run state, set by run().
extern const char* progname;
extern const char* output_path;

// Line reader and encoder.
inline constexpr std::size_t LINE_BUFFER_SIZE = record::MAX_TEXT_SIZE + 1;
extern std::FILE* text_input;   // standard input
extern std::FILE* echo_output;  // standard error
extern std::uint8_t line_buffer[LINE_BUFFER_SIZE];
extern std::uint8_t record_buffer[record::MAX_SIZE];
extern bool line_was_cut;
extern bool line_ends_in_comment;

void read_text_from(std::FILE* input);  // standard input unless a test says otherwise
std::size_t read_text_line(std::size_t limit);
std::size_t encode_line(unsigned number, std::size_t length);
std::size_t write_record(std::size_t size);
void skip_rest_of_line();

// Container writer.
extern std::FILE* output_file;
extern std::uint8_t data_xor;

void create_output(const char* path);
void append_to_stream(std::span<const std::uint8_t> bytes);
void flush_stream();
void put_word(unsigned value);
void write_plus3_header();
void write_tap_header(const char* path);
void write_xzx_header(const char* path);
void finish_plus3(std::size_t length);
void finish_tap(std::size_t length);
void finish_xzx(std::size_t length);
void check_output();
void close_output();

}  // namespace srcpack
