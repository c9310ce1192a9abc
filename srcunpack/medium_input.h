// The input as a medium: recognised, read whole where it must be, walked.
#pragma once

#include "unpack_run_state.h"

#include "media.h"
#include "medium_files.h"

#include <cstddef>

namespace srcunpack {

void release_medium(medium_state& input);
const medium& recognise_input(run_state& run);
using run_taker = bool (*)(run_state& run, const medium_file& file, std::size_t place);
void walk_files(run_state& run, const medium& m, run_taker take);  // m read whole, each file handed to take in turn; null: kept
[[noreturn]] void fail_recording(const run_state& run);

}  // namespace srcunpack
