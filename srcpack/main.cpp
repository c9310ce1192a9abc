/*
 * Sets the process up once, then makes the run's result the exit status.
 */
#include "srcpack.h"

int main(int argc, char* argv[])
{
    srcpack::set_up_process();
    return srcpack::run(argc, argv);
}
