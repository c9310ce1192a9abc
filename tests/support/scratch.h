// Scratch folders, files and processes for the tests, and the bytes they build.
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

// Bytes that a medium's readers point at, as a string.
inline std::string string_of(std::span<const std::uint8_t> bytes) { return {reinterpret_cast<const char*>(bytes.data()), bytes.size()}; }

// A string's bytes as room that a medium's writers fill.
inline std::span<std::uint8_t> as_room(std::string& s) { return {reinterpret_cast<std::uint8_t*>(s.data()), s.size()}; }

// size bytes of a random stream fixed by seed.
std::string random_bytes(std::size_t size, unsigned seed);

// Bytes as the tests build them, field by field, and the edits they make.

// A 16-bit value as every Spectrum medium stores one: low byte first.
std::string word_bytes(unsigned value);
void append_word(std::string& to, unsigned value);

// The 32-bit value stored low byte first at `at`.
std::uint32_t load_u32(const std::string& bytes, std::size_t at);

// A GENS record: the line number, the text, CR.
std::string gens_record(unsigned number, const std::string& text);

// The XOR of the bytes: a TAP block's checksum.
char xor_of(std::string_view bytes);

// A TAP block: its length, then flag and body, then their XOR.
std::string tap_block(const std::string& flag_and_body);

// The record stream of a TAP file of one file: what follows the header block
// and the data block's length and flag, before that block's XOR.
std::string tap_records(const std::string& tap);

// The three records of every file in tests/fixtures, as srcunpack prints them.
inline const std::string hello_text = std::string("START\tLD\tA,1\t\n\n\tDEFB\t\"\0\xA9\xFF\"\n", 27);

// The bytes with the one at `at` made value: a fault put in by hand.
std::string with_byte(std::string bytes, std::size_t at, unsigned char value);

// How often word stands in text, counted from each place it starts.
std::size_t count_of(const std::string& text, const std::string& word);

// text, count times over.
std::string repeated(std::size_t count, const std::string& text);

// The cases of the Windows build alone, which tests/run-windows runs under wine.
#define SKIP_UNLESS_WINDOWS_BUILD()                                                                  \
    if (!testing_foreign_build())                                                                    \
    GTEST_SKIP() << "a case of the Windows build: tests/run-windows runs it under wine"

// Whether the tool is on PATH, for the tests it is the oracle of.
bool has_tool(const scratch_dir& dir, const char* tool);

// The names in the folder, a line each, as ls prints them.
std::string folder_listing(const scratch_dir& dir);

// Whether libdsk's dskform and cpmtools, the disk image tests' oracles, are installed.
bool has_disk_tools(const scratch_dir& dir);

#define SKIP_WITHOUT_DISK_TOOLS(dir)                                                                  \
    if (!has_disk_tools(dir))                                                                         \
    GTEST_SKIP() << "dskform or cpmtools is not installed (Debian packages libdsk-utils, cpmtools)"
