// The programs under test: this system's build, or another system's build run
// through a command (SRCPACK_CMD, SRCUNPACK_CMD), such as wine and a Windows
// build. Under such a command standard error is compared by meaning.
#include "scratch.h"

#include <cstdlib>
#include <iostream>
#include <regex>

namespace fs = std::filesystem;

namespace {

std::string command_from(const char* variable, const char* built)
{
    const char* command = std::getenv(variable);
    return command != nullptr && *command != '\0' ? command : built;
}

}  // namespace

const std::string& srcpack_command()
{
    static const std::string command = command_from("SRCPACK_CMD", SRCPACK);
    return command;
}

const std::string& srcunpack_command()
{
    static const std::string command = command_from("SRCUNPACK_CMD", SRCUNPACK);
    return command;
}

bool testing_foreign_build() { return srcpack_command() != SRCPACK || srcunpack_command() != SRCUNPACK; }

fs::path programs_dir(const scratch_dir& dir)
{
    if (!testing_foreign_build())
        return fs::path(SRCPACK).parent_path();
    const fs::path scripts = dir / ".programs";  // scripts that run the commands
    fs::create_directories(scripts);
    for (const auto& [name, command] : {std::pair{"srcpack", srcpack_command()}, {"srcunpack", srcunpack_command()}}) {
        write_file(scripts / name, "#!/bin/sh\nexec " + command + " \"$@\"\n");
        fs::permissions(scripts / name, fs::perms::owner_all);
    }
    return scripts;
}

// What a Windows build, or wine, cannot be given as Linux can: a full device,
// a pipe by a /dev path, FIFOs, file-size limits, closed standard descriptors, /proc, signals, a
// directory as a standard stream.
bool skipped_as_linux_only(const std::string& command)
{
    if (!testing_foreign_build())
        return false;
    for (const char* staged : {"/dev/full", "/dev/stdout", "mkfifo", "ulimit", "<&-", ">&-", "2>&-", "/proc/", "kill ", "< ."}) {
        if (command.find(staged) != std::string::npos) {
            std::cout << "case skipped, only Linux can stage " << staged << ": " << command << "\n";
            return true;
        }
    }
    return false;
}

// A program's name as the foreign build prints it (wine passes argv[0] as a
// Windows path) compared by its last part: it becomes the command the test ran.
std::string as_this_system_prints(std::string err)
{
    if (!testing_foreign_build())
        return err;
    static const std::regex name(R"(([A-Za-z]:)?([^\s:\\/]*[\\/])*(srcpack|srcunpack)(\.exe)?: )");
    std::string out;
    auto at = err.cbegin();
    for (std::sregex_iterator m(err.begin(), err.end(), name), end; m != end; ++m) {
        out.append(at, (*m)[0].first);
        out += ((*m)[3] == "srcpack" ? srcpack_command() : srcunpack_command()) + ": ";
        at = (*m)[0].second;
    }
    out.append(at, err.cend());
    return out;
}
