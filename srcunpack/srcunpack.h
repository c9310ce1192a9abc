// srcunpack: a GENS source file in a container back to plain text on standard output.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string_view>

namespace srcunpack {

void set_up_process();  // once per process, before the first run
int run(int argc, char* argv[]);

// The reader of a container's record stream: the input, the stream's length
// as the container announces it, and where its text goes.
extern std::FILE* input_file;    // null once closed, so that nothing closes it twice
extern std::uint32_t data_length;
extern std::FILE* text_output;   // standard output; null once closed

void read_file_from(std::FILE* file);  // the opened file, or a test's
void close_input();
struct run_state;
std::string_view read_first_word(const run_state& run);  // the input's, as far as white space, 8 bytes at most

// Prints one record's text and a line feed; returns the bytes it took.
std::uint64_t decode_line(run_state& run);

}  // namespace srcunpack
