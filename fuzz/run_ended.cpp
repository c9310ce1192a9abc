// Linked into the fuzz targets in place of formats/end_run.cpp.
#include "run_ended.h"

#include "fail.h"

void end_run(int status) { throw run_ended{status}; }
