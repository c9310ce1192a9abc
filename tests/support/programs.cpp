// The programs under test: this system's build, or another system's build run
// through a command (SRCPACK_CMD, SRCUNPACK_CMD), such as wine and a Windows
// build. Under such a command standard error is compared by meaning.
#include "scratch.h"

#include <cctype>
#include <cstdlib>
#include <iostream>
#include <string_view>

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
// a pipe by a /dev path, FIFOs, file-size limits, closed standard descriptors,
// /proc, signals, a directory as a standard stream, mode bits.
bool skipped_as_linux_only(const std::string& command)
{
    if (!testing_foreign_build())
        return false;
    for (const char* staged : {"/dev/full", "/dev/zero", "/dev/stdout", "mkfifo", "ulimit", "<&-", ">&-", "2>&-", "/proc/", "kill ", "< .", "chmod"}) {
        if (command.find(staged) != std::string::npos) {
            std::cout << "case skipped, only Linux can stage " << staged << ": " << command << "\n";
            return true;
        }
    }
    return false;
}

namespace {

bool is_path_byte(char c)
{
    return std::isalnum(static_cast<unsigned char>(c)) || std::string_view("/\\:._-+~").find(c) != std::string_view::npos;
}

// Where the path that ends at name_at starts: at its root ("/" or a drive such as
// "Z:\"), or at the name itself when it has none.
std::size_t path_start(const std::string& text, std::size_t name_at)
{
    std::size_t at = name_at;
    while (at > 0 && is_path_byte(text[at - 1]))
        --at;
    for (std::size_t i = at; i < name_at; ++i) {
        const bool drive = std::isalpha(static_cast<unsigned char>(text[i])) && text[i + 1] == ':'
                           && (text[i + 2] == '\\' || text[i + 2] == '/');
        if (text[i] == '/' || drive)
            return i;
    }
    return name_at;
}

}  // namespace

// A program's name as the foreign build prints it (wine passes argv[0] as a
// Windows path) is compared by its last part: it becomes the command the test
// ran. Also used on files that standard error was appended to.
std::string as_this_system_prints(std::string err)
{
    if (!testing_foreign_build())
        return err;
    for (const auto& [name, command] : {std::pair{"srcpack", srcpack_command()}, {"srcunpack", srcunpack_command()}}) {
        for (const std::string& printed : {std::string(name) + ".exe: ", std::string(name) + ": "}) {
            for (std::size_t at = err.find(printed); at != std::string::npos; at = err.find(printed, at)) {
                const std::size_t from = path_start(err, at);
                const bool own_name = at == 0 || !is_path_byte(err[at - 1]) || (from < at && (err[at - 1] == '/' || err[at - 1] == '\\'));
                if (!own_name) {  // a longer name that ends the same
                    at += printed.size();
                    continue;
                }
                err.replace(from, at + printed.size() - from, command + ": ");
                at = from + command.size() + 2;
            }
        }
    }
    return err;
}
