// Processes for the tests that drive the programs; POSIX only (a shell, wait statuses).
#include "scratch.h"

#include <cstdlib>
#include <sys/wait.h>

namespace fs = std::filesystem;

run_result run_in(const scratch_dir& dir, const std::string& command, std::string_view input)
{
    const fs::path in = dir / ".stdin", out = dir / ".stdout", err = dir / ".stderr";
    write_file(in, input);
    const std::string line = "cd " + quoted(dir.path()) + " && ( " + command + " ) < " + quoted(in) + " > "
                             + quoted(out) + " 2> " + quoted(err);
    const int raw = std::system(line.c_str());
    const int status = WIFEXITED(raw) ? WEXITSTATUS(raw) : 128 + WTERMSIG(raw);
    return {status, read_file(out), as_this_system_prints(read_file(err))};
}
