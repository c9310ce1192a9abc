// The fuzz build's end of a run: end_run throws this instead of ending the
// process, so a target can drive the real code down its failure paths too.
#pragma once

struct run_ended {
    int status;
};
