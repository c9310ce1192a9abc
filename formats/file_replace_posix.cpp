// A file read whole and replaced in one step, on POSIX systems: a temporary
// file beside it, fsync, rename, and the folder flushed after.
#include "system.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdlib>
#include <cstring>

namespace {

// The path the rename replaces: the file's, its links resolved, so that a link stays one.
char real_path[PATH_MAX];
char temp_path[PATH_MAX + 8];

whole_file failed_read(int error) { return {whole_file::FAILED, error, nullptr, 0, 0}; }

bool write_all(int fd, const std::uint8_t* bytes, std::size_t size)
{
    while (size > 0) {
        const ssize_t n = write(fd, bytes, size);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        bytes += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

// The temporary file goes; the write's errno is the one reported.
replacement abandon(int fd)
{
    const int write_errno = errno;
    if (fd >= 0)
        close(fd);
    if (temp_path[0] != '\0')
        unlink(temp_path);
    return {replace_outcome::FAILED, write_errno};
}

// The rename reaches the disk with the folder's own flush. The file is in place
// by then, whole, so a folder that cannot be flushed (some file systems refuse)
// fails nothing.
void sync_folder()
{
    char* slash = std::strrchr(real_path, '/');
    const char* folder = slash == nullptr ? "." : slash == real_path ? "/" : real_path;
    if (slash != nullptr && slash != real_path)
        *slash = '\0';
    const int fd = open(folder, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        fsync(fd);
        close(fd);
    }
}

}  // namespace

whole_file read_whole_file(const char* path, std::size_t max_size)
{
    const int fd = open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0 && errno == ENOENT) {
        const mode_t mask = umask(0);
        umask(mask);
        return {whole_file::MISSING, 0, nullptr, 0, 0666 & ~mask};
    }
    struct stat status {};
    if (fd < 0 || fstat(fd, &status) != 0)
        return failed_read(errno);
    if (!S_ISREG(status.st_mode) || static_cast<std::size_t>(status.st_size) > max_size) {
        close(fd);
        return {whole_file::UNFIT, 0, nullptr, 0, 0};
    }
    whole_file file = {whole_file::READ, 0, nullptr, static_cast<std::size_t>(status.st_size), status.st_mode & 07777u};
    file.bytes = static_cast<std::uint8_t*>(std::malloc(file.size + 1));
    if (file.bytes == nullptr) {
        close(fd);
        return {whole_file::NO_MEMORY, 0, nullptr, 0, 0};
    }
    for (std::size_t got = 0; got < file.size;) {
        const ssize_t n = read(fd, file.bytes + got, file.size - got);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return failed_read(errno);
        if (n == 0) {
            file.size = got;  // shorter now than when it was measured
            break;
        }
        got += static_cast<std::size_t>(n);
    }
    close(fd);
    return file;
}

// SIGINT, SIGTERM and SIGHUP are held while the temporary file exists; one that
// came meanwhile ends the run once the file is gone, before the rename.
replacement replace_file(const char* path, bool exists, const std::uint8_t* bytes, std::size_t size, unsigned mode)
{
    if (realpath(path, real_path) == nullptr) {
        if (exists || std::strlen(path) >= sizeof real_path)
            return {replace_outcome::FAILED, errno};
        std::strcpy(real_path, path);
    }
    std::snprintf(temp_path, sizeof temp_path, "%s.XXXXXX", real_path);
    sigset_t stops, before;
    sigemptyset(&stops);
    sigaddset(&stops, SIGINT);
    sigaddset(&stops, SIGTERM);
    sigaddset(&stops, SIGHUP);
    sigprocmask(SIG_BLOCK, &stops, &before);
    const int fd = mkostemp(temp_path, O_CLOEXEC);
    if (fd < 0) {
        temp_path[0] = '\0';
        return abandon(-1);
    }
    if (!write_all(fd, bytes, size) || fchmod(fd, static_cast<mode_t>(mode)) != 0 || fsync(fd) != 0)
        return abandon(fd);
    if (close(fd) != 0)
        return abandon(-1);
    sigset_t pending;
    sigpending(&pending);
    if (sigismember(&pending, SIGINT) || sigismember(&pending, SIGTERM) || sigismember(&pending, SIGHUP)) {
        unlink(temp_path);
        sigprocmask(SIG_SETMASK, &before, nullptr);  // the signal ends the run now
        return {replace_outcome::INTERRUPTED, 0};    // when a handler let it return
    }
    if (rename(temp_path, real_path) != 0)
        return abandon(-1);
    sigprocmask(SIG_SETMASK, &before, nullptr);
    sync_folder();
    return {replace_outcome::REPLACED, 0};
}
