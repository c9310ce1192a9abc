// Processes for the tests, on Windows: the unit tests built there have no POSIX
// shell to run the Linux tools with, so the tests that need one skip.
#include "scratch.h"

run_result run_in(const scratch_dir&, const std::string&, std::string_view)
{
    return {127, "", "no POSIX shell on this system\n"};
}
