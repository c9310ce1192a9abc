// The few calls to the operating system that differ from one system to the
// next, kept in platform/ so that the rest of the code is plain C++ and stdio.
// Each system has files of its own: system_posix.cpp and file_replace_posix.cpp,
// system_windows.cpp, file_replace_windows.cpp and windows_paths.cpp.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

// Descriptors 0, 1 and 2 that are closed at start get a placeholder that
// reads and writes nothing (each call fails with EBADF, as on a closed one),
// so that no file opened later takes their place and receives a standard
// stream's bytes. Called once per process, before anything is opened. Under
// emscripten it also sets the file mode mask a shell would have given, 022.
void guard_standard_descriptors();

// The standard streams carry bytes as they are: no CR LF for a line feed
// written, no end of input at a 0x1A byte read. So they are on POSIX systems;
// on Windows this switches them out of text mode. Called once per process.
void use_binary_standard_streams();

// The words for errno error, as Linux gives them on every system: on Windows
// the C library's own differ, and some failures reach errno only as a generic
// code while the system's last error says what happened.
const char* error_text(int error);

// The errno of a failed write to the file at path. On Windows the C library
// reports a full disk as EINVAL, and the disk's free space then tells.
int write_error(const char* path, int error);

// The errno of a failed read or write of standard descriptor fd. On Windows the
// C library reports a closed one as EINVAL, where Linux says EBADF.
int standard_stream_error(int fd, int error);

// The errno of a failed seek in the stream. On Windows the C library reports a
// pipe or a console as EINVAL, where Linux says ESPIPE.
int seek_error(std::FILE* stream, int error);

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

// On Windows, Ctrl-C, Ctrl-Break and closing the console end the run with
// STATUS_CONTROL_C_EXIT, never 0, once a replace_file under way is finished or
// undone. POSIX signals keep their defaults (replace_file holds them itself).
void handle_interruptions();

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

// Whether the stream goes to a terminal (a console on Windows).
bool is_terminal(std::FILE* stream);

// Reads up to size bytes from the start of the file without moving the
// stream's place in it; the count read, or -1 where the file cannot be read
// so (a pipe, a FIFO).
long long peek_file_start(std::FILE* file, void* buffer, std::size_t size);

// A file read whole into memory, for a caller that then replaces it.
struct whole_file {
    enum outcome_kind { READ, MISSING, DANGLING_LINK, UNFIT, NO_MEMORY, FAILED } outcome;
    int error;            // errno, when FAILED
    std::uint8_t* bytes;  // malloc'd, size + 1 bytes, when READ
    std::size_t size;
    unsigned mode;        // its permission bits, or those a new file gets
    unsigned links;       // its hard links, when READ
    unsigned owner;       // user and group, when READ, where the system has them
    unsigned group;
};

// Reads the regular file at path, at most max_size bytes long; UNFIT for any
// other (a directory, a device, a longer file), MISSING where there is none
// in a folder that is there, DANGLING_LINK for a symbolic link to nothing.
whole_file read_whole_file(const char* path, std::size_t max_size);

// Waits until no other process reads, changes and replaces the file at path,
// and holds it so until release_replacement_lock or the end of the process.
// The file may be missing: the lock does not depend on it. 0, or the errno
// where no lock can be had (ENOLCK where the file system has none).
int lock_replacement(const char* path);
void release_replacement_lock();

// Puts bytes in place of the file at path (old, as read_whole_file found it)
// in one step: they are written to a new file beside it, with its mode and,
// where the system allows, its owner and group (else without set-ID bits),
// flushed to the disk, and renamed over it, so that path names either the old
// file or the new one. A link at path stays one. A signal that would end the
// process (Ctrl-C on Windows) waits while the new file exists; one that came
// meanwhile removes it and leaves the old file, then ends the process.
// After FAILED the signals are still held: the caller ends the run.
enum class replace_outcome { REPLACED, INTERRUPTED, FAILED };
struct replacement {
    replace_outcome outcome;
    int error;  // errno, when FAILED
};
replacement replace_file(const char* path, const whole_file& old, const std::uint8_t* bytes, std::size_t size);

// A new file at path, never put in place of one that is there, also one that
// appears meanwhile: its bytes go to a temporary file beside it, which is then
// given path's name by a call that refuses a name that is taken. The signals that would end the process (Ctrl-C on Windows)
// wait from begin to finish or abandon; one that came meanwhile removes the
// temporary file and ends the process. One new file at a time.
std::FILE* begin_new_file(const char* path);  // null, with errno, where none can be made
enum class new_file_outcome { MADE, EXISTS, FAILED };
struct new_file_result {
    new_file_outcome outcome;
    int error;  // errno, when FAILED
};
new_file_result finish_new_file(std::FILE* file);
void abandon_new_file(std::FILE* file);  // the temporary file goes; for a file that could not be finished

inline constexpr int STANDARD_INPUT = 0;
inline constexpr int STANDARD_OUTPUT = 1;
inline constexpr int STANDARD_ERROR = 2;
