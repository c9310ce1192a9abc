#include "fail.h"

#include <cstdlib>

void end_run(int status)
{
    std::exit(status);  // flushes and closes every open stream
}
