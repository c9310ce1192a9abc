// Linked into the fuzz targets in place of formats/end_run.cpp.
#include "run_ended.h"

#include "fail.h"

void end_run(int status) { throw run_ended{status}; }

int run_ending_here(void (*body)(void* context), void* context)
{
    try {
        body(context);
        return 0;
    } catch (const run_ended& ended) {
        return ended.status;
    }
}
