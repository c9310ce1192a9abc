#include "system.h"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <initializer_list>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// An O_PATH descriptor refers to a file without opening it for reading or
// writing: read and write on it fail with EBADF.
void hold_place(int fd)
{
    if (fcntl(fd, F_GETFD) == -1 && errno == EBADF)
        open("/dev/null", O_PATH | O_CLOEXEC);  // the lowest free descriptor: fd itself
}

bool same_regular_file(const struct stat& a, int fd)
{
    struct stat b {};
    return S_ISREG(a.st_mode) && fstat(fd, &b) == 0 && S_ISREG(b.st_mode) && a.st_dev == b.st_dev
           && a.st_ino == b.st_ino;
}

}  // namespace

void guard_standard_descriptors()
{
    for (int fd : {STANDARD_INPUT, STANDARD_OUTPUT, STANDARD_ERROR})
        hold_place(fd);
#ifdef __EMSCRIPTEN__
    // Emscripten starts with the mask 0777, where a shell gives 022: a new
    // disk image would get mode 000 and be refused as read-only on the next run.
    umask(022);
#endif
}

void use_binary_standard_streams() {}

void handle_interruptions() {}

void ignore_file_size_signal() { std::signal(SIGXFSZ, SIG_IGN); }

bool is_fifo(const char* path)
{
    struct stat st {};
    return stat(path, &st) == 0 && S_ISFIFO(st.st_mode);
}

const char* error_text(int error) { return std::strerror(error); }

int write_error(const char*, int error) { return error; }

int standard_stream_error(int, int error) { return error; }

int seek_error(std::FILE*, int error) { return error; }

const char* refuse_path(const char*) { return nullptr; }  // every name is a file's name here

std::FILE* open_file(const char* path, const char* mode) { return std::fopen(path, mode); }

// A path that stat cannot reach is no file open on fd, and opening it fails in turn.
same_file is_open_as(const char* path, int fd)
{
    struct stat st {};
    return stat(path, &st) == 0 && same_regular_file(st, fd) ? same_file::YES : same_file::NO;
}

same_file is_open_as(std::FILE* file, int fd)
{
    struct stat st {};
    return fstat(fileno(file), &st) == 0 && same_regular_file(st, fd) ? same_file::YES : same_file::NO;
}

long long peek_file_start(std::FILE* file, void* buffer, std::size_t size)
{
    return pread(fileno(file), buffer, size, 0);
}

bool is_terminal(std::FILE* stream) { return isatty(fileno(stream)) == 1; }
