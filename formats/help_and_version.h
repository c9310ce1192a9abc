// The two words every command-line tool answers: --help and --version.
#pragma once

#include <cstdio>

// With exactly one argument, --help or --version, writes the usage text (by
// write_usage) or "PROGRAM VERSION" to standard output and returns true; the
// run then ends with 0. A failed write of standard output ends the run with 1.
// program is the program's own name, not argv[0].
bool answer_help_or_version(int argc, char* argv[], const char* program, void (*write_usage)(std::FILE* out));
