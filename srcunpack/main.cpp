#include "srcunpack.h"

#include "system.h"

#ifdef _WIN32
// The arguments as typed, in Unicode: the ANSI ones would turn a name that
// the code page cannot hold into a look-alike, another file's name.
int wmain(int argc, wchar_t* argv[])
{
    srcunpack::set_up_process();
    return srcunpack::run(argc, utf8_arguments(argc, argv));
}
#else
int main(int argc, char* argv[])
{
    srcunpack::set_up_process();
    return srcunpack::run(argc, argv);
}
#endif
