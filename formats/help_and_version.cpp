/*
 * Compares a lone argument with two words; any other command line returns false with nothing
 * written.
 */
#include "help_and_version.h"

#include "fail.h"
#include "system.h"

#include <cerrno>
#include <cstring>

bool answer_help_or_version(int argc, char* argv[], const char* program, void (*write_usage)(std::FILE* out))
{
    if (argc != 2)
        return false;
    if (std::strcmp(argv[1], "--help") == 0)
        write_usage(stdout);
    else if (std::strcmp(argv[1], "--version") == 0)
        std::fprintf(stdout, "%s %s\n", program, SRCPACK_VERSION);
    else
        return false;
    // Buffered text reaches its target only when flushed, so a full disk may show first here.
    if (std::fflush(stdout) != 0 || std::ferror(stdout))
        fail("%s: can't write standard output: %s\n", argv[0], error_text(standard_stream_error(STANDARD_OUTPUT, errno)));
    return true;
}
