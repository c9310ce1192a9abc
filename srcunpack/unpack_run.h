// What the run gives the rest of srcunpack: its messages about the command
// line, its progress lines and the end of its text output.
#pragma once

#include "unpack_run_state.h"

namespace srcunpack {

// After a message about an argument: what it is, if it looks like an option
// given where none goes, else the system's reason for error. Ends the run.
[[noreturn]] void fail_on_argument(const run_state& run, const char* argument, int error);
void tell_option_after_file(const char* name);  // a NAME that is an option: they go before FILE
void print_progress(const run_state& run, const char* text);  // on standard error, unless -q
void close_text_output();

}  // namespace srcunpack
