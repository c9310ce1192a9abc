// Several media in one run (-l of more than one, -t, -x): each medium's run
// ends on its own, and the run's status is 1 when any failed.
#pragma once

#include "unpack_run_state.h"

namespace srcunpack {

int run_on_each_medium(run_state& run);

}  // namespace srcunpack
