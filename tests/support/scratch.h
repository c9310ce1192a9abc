// Scratch folders, files and processes for the tests.
#pragma once

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>

// A new empty folder for one test, removed with it.
class scratch_dir {
public:
    scratch_dir();
    ~scratch_dir();
    scratch_dir(const scratch_dir&) = delete;
    scratch_dir& operator=(const scratch_dir&) = delete;
    const std::filesystem::path& path() const { return path_; }
    std::filesystem::path operator/(std::string_view name) const { return path_ / name; }

private:
    std::filesystem::path path_;
};

std::string read_file(const std::filesystem::path& path);
void write_file(const std::filesystem::path& path, std::string_view bytes);

// A temporary file open for writing and reading, removed when closed.
std::FILE* temporary_stream();

// A temporary file holding the bytes, open for reading from the start.
std::FILE* stream_of(std::string_view bytes);

struct run_result {
    int status;  // exit status, or 128 + signal
    std::string out;
    std::string err;
};

// The programs under test, as commands for the shell: the ones built here, or
// those that SRCPACK_CMD and SRCUNPACK_CMD name ("wine build-win/srcpack.exe").
const std::string& srcpack_command();
const std::string& srcunpack_command();
bool testing_foreign_build();  // through SRCPACK_CMD or SRCUNPACK_CMD

// A folder to put on PATH where srcpack and srcunpack are the programs under
// test: the build folder, or one made in dir.
std::filesystem::path programs_dir(const scratch_dir& dir);

// True, with a message on standard output, when the programs are a foreign
// build and the command stages a case that only Linux can (/dev/full, a FIFO,
// ulimit, a closed descriptor...): the caller skips the case.
bool skipped_as_linux_only(const std::string& command);

// Standard error as this system's build prints it: a foreign build's program
// name, a path ending in srcpack.exe say, becomes the command that ran it.
std::string as_this_system_prints(std::string err);

// Runs a shell command line in the folder, with the bytes on standard input
// (or with the command's own redirection of it).
run_result run_in(const scratch_dir& dir, const std::string& command, std::string_view input = {});

// The bytes as hex, for failure messages.
std::string hex(std::string_view bytes);

// Literal bytes written in the tests as hex: "13 00 | 00 03"; "|" separates fields.
std::string bytes_of(std::string_view hex_text);

inline std::string quoted(const std::filesystem::path& path) { return "'" + path.string() + "'"; }

// A string's bytes as a medium's readers take them.
inline std::span<const std::uint8_t> as_bytes(const std::string& s)
{
    return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}

// size bytes of a random stream fixed by seed.
std::string random_bytes(std::size_t size, unsigned seed);

// The cases of the Windows build alone, which tests/run-windows runs under wine.
#define SKIP_UNLESS_WINDOWS_BUILD()                                                                  \
    if (!testing_foreign_build())                                                                    \
    GTEST_SKIP() << "a case of the Windows build: tests/run-windows runs it under wine"

// Whether libdsk's dskform and cpmtools, the disk image tests' oracles, are installed.
bool has_disk_tools(const scratch_dir& dir);

#define SKIP_WITHOUT_DISK_TOOLS(dir)                                                                  \
    if (!has_disk_tools(dir))                                                                         \
    GTEST_SKIP() << "dskform or cpmtools is not installed (Debian packages libdsk-utils, cpmtools)"
