// The few calls to the operating system that differ from one system to the
// next, kept here so that the rest of the code is plain C++ and stdio. Each
// system has a file of its own: system_posix.cpp, system_windows.cpp.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

// Descriptors 0, 1 and 2 that are closed at start get a placeholder that
// reads and writes nothing (each call fails with EBADF, as on a closed one),
// so that no file opened later takes their place and receives a standard
// stream's bytes. Called once per process, before anything is opened.
void guard_standard_descriptors();

// The standard streams carry bytes as they are: no CR LF for a line feed
// written, no end of input at a 0x1A byte read. So they are on POSIX systems;
// on Windows this switches them out of text mode. Called once per process.
void use_binary_standard_streams();

// The words for errno error, as Linux gives them on every system: on Windows
// the C library's own differ, and some failures reach errno only as a generic
// code while the system's last error says what happened.
const char* error_text(int error);

// Why path can't be a file that a program opens or makes, or null. On Windows:
// a name that the system would turn into a device (nul.tap, COM1.txt) or a
// stream of another file (out.tap:x). A device named as one (NUL, \\.\COM1)
// is what the user asked for, as /dev/null is.
const char* refuse_path(const char* path);

// fopen of the path exactly as given (UTF-8 on every system; on Windows by the
// wide calls, long paths included).
std::FILE* open_file(const char* path, const char* mode);

#ifdef _WIN32
// The arguments of wmain as UTF-8, exactly as typed; a run whose arguments are
// no text (a lone surrogate) ends with a message.
char** utf8_arguments(int argc, wchar_t* argv[]);
#endif

// A file-size limit then makes a write fail with EFBIG instead of killing the
// process, so the failure is reported.
void ignore_file_size_signal();

// Whether path names a FIFO (a pipe among them): a file that cannot be seeked
// in, and whose opening for writing waits for a reader.
bool is_fifo(const char* path);

// Whether path, through any link, names the regular file open on descriptor
// fd. A placeholder of guard_standard_descriptors is never a regular file.
// UNKNOWN, with errno, when the system could not say: the caller refuses then.
enum class same_file { NO, YES, UNKNOWN };
same_file is_open_as(const char* path, int fd);
same_file is_open_as(std::FILE* file, int fd);

// Reads up to size bytes from the start of the file without moving the
// stream's place in it; the count read, or -1 where the file cannot be read
// so (a pipe, a FIFO).
long long peek_file_start(std::FILE* file, void* buffer, std::size_t size);

// A file read whole into memory, for a caller that then replaces it.
struct whole_file {
    enum outcome_kind { READ, MISSING, UNFIT, NO_MEMORY, FAILED } outcome;
    int error;            // errno, when FAILED
    std::uint8_t* bytes;  // malloc'd, size + 1 bytes, when READ
    std::size_t size;
    unsigned mode;        // its permission bits, or those a new file gets
};

// Reads the regular file at path, at most max_size bytes long; UNFIT for any
// other (a directory, a device, a longer file), MISSING where there is none.
whole_file read_whole_file(const char* path, std::size_t max_size);

// Puts bytes in place of the file at path in one step: they are written to a
// new file beside it, with the mode, flushed to the disk, and renamed over it,
// so that path names either the old file or the new one. A link at path stays
// one. An interruption (Ctrl-C, SIGINT, SIGTERM, SIGHUP) waits while the new
// file exists; one that came meanwhile removes it and leaves the old file.
// After FAILED the interruptions are still held: the caller ends the run.
enum class replace_outcome { REPLACED, INTERRUPTED, FAILED };
struct replacement {
    replace_outcome outcome;
    int error;  // errno, when FAILED
};
replacement replace_file(const char* path, bool exists, const std::uint8_t* bytes, std::size_t size, unsigned mode);

inline constexpr int STANDARD_INPUT = 0;
inline constexpr int STANDARD_OUTPUT = 1;
inline constexpr int STANDARD_ERROR = 2;
