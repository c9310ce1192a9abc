// How both programs end a run that cannot go on.
#pragma once

#include "printf_like.h"

// Ends the program with this status. The one seam between the code and the
// process: everything that stops a run goes through here.
[[noreturn]] void end_run(int status);

// Writes the message, formatted as printf does, to standard error and ends with status 1.
[[noreturn, PRINTF_LIKE(1, 2)]] void fail(const char* format, ...);
