#include "srcunpack.h"

int main(int argc, char* argv[])
{
    srcunpack::set_up_process();
    return srcunpack::run(argc, argv);
}
