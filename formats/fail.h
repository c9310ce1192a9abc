// How both programs end a run that cannot go on.
#pragma once

#include "printf_like.h"

// Ends the program with this status. The one seam between the code and the
// process: everything that stops a run goes through here.
[[noreturn]] void end_run(int status);

// Calls body with context; a run it ends, by end_run or fail, ends there instead of the
// process, and its status is returned (0 when body returns), so that one run
// of several media goes on to the next. Nothing that body leaves malloc'd is
// freed: its callers release their state themselves.
int run_ending_here(void (*body)(void* context), void* context);

// Writes the message, formatted as printf does, to standard error and ends with status 1.
[[noreturn, PRINTF_LIKE(1, 2)]] void fail(const char* format, ...);

// The program's name as it was invoked, which its messages begin with; each run sets it.
extern const char* program_name;

// fail with "PROGRAM: PATH: " before the message, the path shown as it was
// typed (its control bytes and any byte outside UTF-8 as \xHH).
[[noreturn, PRINTF_LIKE(2, 3)]] void fail_at(const char* path, const char* format, ...);
