// A file read whole and replaced in one step, on Windows: a temporary file
// beside it, flushed to the disk (_commit: FlushFileBuffers), then moved over
// the old one by MoveFileEx, which replaces an existing file only when asked
// and returns once the move itself is on the disk.
#include "system.h"

#include "windows_paths.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>
#include <windows.h>

namespace {

std::wstring temp_path;  // empty when there is no temporary file
volatile LONG interrupted;  // a Ctrl-C or Ctrl-Break came while it was held

// Holds Ctrl-C and Ctrl-Break while the temporary file exists; closing the
// console is left to its default.
BOOL WINAPI hold_interruption(DWORD event)
{
    if (event != CTRL_C_EVENT && event != CTRL_BREAK_EVENT)
        return FALSE;
    InterlockedExchange(&interrupted, 1);
    return TRUE;
}

// The C library's errno for what the move left in GetLastError.
int errno_of_last_error()
{
    switch (GetLastError()) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND: return ENOENT;
    case ERROR_ACCESS_DENIED:
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION: return EACCES;
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL: return ENOSPC;
    case ERROR_NOT_SAME_DEVICE: return EXDEV;
    default: return EIO;
    }
}

replacement abandon(int fd, int error)
{
    if (fd >= 0)
        _close(fd);
    if (!temp_path.empty())
        _wremove(temp_path.c_str());
    SetConsoleCtrlHandler(hold_interruption, FALSE);
    return {replace_outcome::FAILED, error};
}

bool write_all(int fd, const std::uint8_t* bytes, std::size_t size)
{
    while (size > 0) {
        const unsigned chunk = size > (1u << 30) ? 1u << 30 : static_cast<unsigned>(size);
        const int n = _write(fd, bytes, chunk);
        if (n <= 0)
            return false;
        bytes += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

}  // namespace

whole_file read_whole_file(const char* path, std::size_t max_size)
{
    if (names_device_as_asked(path))  // NUL, COM1: no regular file
        return {whole_file::UNFIT, 0, nullptr, 0, 0};
    std::wstring wide;
    if (!system_path(path, wide))
        return {whole_file::FAILED, EINVAL, nullptr, 0, 0};
    struct _stat64 status {};
    if (_wstat64(wide.c_str(), &status) != 0)
        return errno == ENOENT ? whole_file{whole_file::MISSING, 0, nullptr, 0, 0666}
                               : whole_file{whole_file::FAILED, errno, nullptr, 0, 0};
    if ((status.st_mode & _S_IFMT) != _S_IFREG || static_cast<std::size_t>(status.st_size) > max_size)
        return {whole_file::UNFIT, 0, nullptr, 0, 0};
    const int fd = _wopen(wide.c_str(), _O_RDONLY | _O_BINARY);
    if (fd < 0)
        return {whole_file::FAILED, errno, nullptr, 0, 0};
    whole_file file = {whole_file::READ, 0, nullptr, static_cast<std::size_t>(status.st_size), 0666};
    file.bytes = static_cast<std::uint8_t*>(std::malloc(file.size + 1));
    if (file.bytes == nullptr) {
        _close(fd);
        return {whole_file::NO_MEMORY, 0, nullptr, 0, 0};
    }
    for (std::size_t got = 0; got < file.size;) {
        const std::size_t want = file.size - got;
        const int n = _read(fd, file.bytes + got, want > (1u << 30) ? 1u << 30 : static_cast<unsigned>(want));
        if (n < 0)
            return {whole_file::FAILED, errno, nullptr, 0, 0};
        if (n == 0) {
            file.size = got;  // shorter now than when it was measured
            break;
        }
        got += static_cast<std::size_t>(n);
    }
    _close(fd);
    return file;
}

// The mode has no part here: Windows keeps no mode bits, and the new file takes
// the folder's permissions.
replacement replace_file(const char* path, bool, const std::uint8_t* bytes, std::size_t size, unsigned)
{
    std::wstring target;
    if (!system_path(path, target))
        return {replace_outcome::FAILED, EINVAL};
    temp_path = target + L".XXXXXX";
    interrupted = 0;
    SetConsoleCtrlHandler(hold_interruption, TRUE);
    const int fd = _wmktemp(temp_path.data()) == nullptr
                       ? -1
                       : _wopen(temp_path.c_str(), _O_WRONLY | _O_CREAT | _O_EXCL | _O_BINARY, _S_IREAD | _S_IWRITE);
    if (fd < 0) {
        const int error = errno;
        temp_path.clear();
        return abandon(-1, error);
    }
    if (!write_all(fd, bytes, size) || _commit(fd) != 0)
        return abandon(fd, errno);
    if (_close(fd) != 0)
        return abandon(-1, errno);
    if (interrupted != 0) {
        _wremove(temp_path.c_str());
        temp_path.clear();
        SetConsoleCtrlHandler(hold_interruption, FALSE);
        return {replace_outcome::INTERRUPTED, 0};
    }
    if (!MoveFileExW(temp_path.c_str(), target.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
        return abandon(-1, errno_of_last_error());
    temp_path.clear();
    SetConsoleCtrlHandler(hold_interruption, FALSE);
    return {replace_outcome::REPLACED, 0};
}
