/*
 * Messages go to standard error before end_run(1) exits the process or jumps back to
 * run_ending_here.
 */
#include "fail.h"

#include "shown_bytes.h"

#include <cstdarg>
#include <cstdio>

void fail(const char* format, ...)
{
    std::va_list args;
    va_start(args, format);
    std::vfprintf(stderr, format, args);
    // Must come before end_run, which never returns here.
    va_end(args);
    end_run(1);
}

const char* program_name = "";

void fail_at(const char* path, const char* format, ...)
{
    std::fprintf(stderr, "%s: %s: ", program_name, shown_typed(path));
    std::va_list args;
    va_start(args, format);
    std::vfprintf(stderr, format, args);
    va_end(args);
    end_run(1);
}
