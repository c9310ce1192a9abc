// srcunpack: a GENS source file in a container back to plain text on standard output.
#pragma once

#include "kinds.h"

#include <cstdint>
#include <cstdio>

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
std::uint64_t decode_line();
void check_text_output();

}  // namespace srcunpack
