// A file read whole and replaced in one step, on Windows: a temporary file
// beside it, flushed to the disk (_commit: FlushFileBuffers), then moved over
// the old one by MoveFileEx, which replaces an existing file only when asked
// and returns once the move itself is on the disk. Runs on one file take turns
// by a named mutex: an open handle on the file itself would stop the move.
#include "system.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>
#include <windows.h>

namespace {

char temp_path[4096];
HANDLE replacement_lock;  // the mutex named after the file, held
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
    if (temp_path[0] != '\0')
        std::remove(temp_path);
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
    struct _stat64 status {};
    if (_stat64(path, &status) != 0)
        return errno == ENOENT ? whole_file{whole_file::MISSING, 0, nullptr, 0, 0666, 0, 0, 0}
                               : whole_file{whole_file::FAILED, errno, nullptr, 0, 0, 0, 0, 0};
    if ((status.st_mode & _S_IFMT) != _S_IFREG || static_cast<std::size_t>(status.st_size) > max_size)
        return {whole_file::UNFIT, 0, nullptr, 0, 0, 0, 0, 0};
    const int fd = _open(path, _O_RDONLY | _O_BINARY);
    if (fd < 0)
        return {whole_file::FAILED, errno, nullptr, 0, 0, 0, 0, 0};
    // Windows keeps no mode bits, no owner that a file could take over, and
    // one link a file as _stat64 counts them.
    whole_file file = {whole_file::READ, 0, nullptr, static_cast<std::size_t>(status.st_size), 0666, 1, 0, 0};
    file.bytes = static_cast<std::uint8_t*>(std::malloc(file.size + 1));
    if (file.bytes == nullptr) {
        _close(fd);
        return {whole_file::NO_MEMORY, 0, nullptr, 0, 0, 0, 0, 0};
    }
    for (std::size_t got = 0; got < file.size;) {
        const std::size_t want = file.size - got;
        const int n = _read(fd, file.bytes + got, want > (1u << 30) ? 1u << 30 : static_cast<unsigned>(want));
        if (n < 0) {
            const int error = errno;
            std::free(file.bytes);
            _close(fd);
            return {whole_file::FAILED, error, nullptr, 0, 0, 0, 0, 0};
        }
        if (n == 0) {
            file.size = got;  // shorter now than when it was measured
            break;
        }
        got += static_cast<std::size_t>(n);
    }
    _close(fd);
    return file;
}

// The mutex's name comes from the file's final path, its links resolved, in
// upper case (the file system's names are told apart without regard to case),
// hashed to fit a name's limit: two paths to one file name one mutex.
int lock_replacement(const char* path)
{
    char final_path[4096];
    DWORD length = 0;
    const HANDLE file = CreateFileA(path, 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                    OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (file != INVALID_HANDLE_VALUE) {
        length = GetFinalPathNameByHandleA(file, final_path, sizeof final_path, FILE_NAME_NORMALIZED);
        CloseHandle(file);
    }
    if (length == 0 || length >= sizeof final_path)
        length = GetFullPathNameA(path, sizeof final_path, final_path, nullptr);
    if (length == 0 || length >= sizeof final_path)
        return ENAMETOOLONG;
    const char* name = final_path;
    if (std::strncmp(name, "\\\\?\\", 4) == 0)
        name += 4;
    unsigned long long hash = 14695981039346656037ull;  // FNV-1a
    for (const char* c = name; *c != '\0'; ++c) {
        const unsigned char b = static_cast<unsigned char>(*c);
        hash = (hash ^ (b >= 'a' && b <= 'z' ? b - 'a' + 'A' : b)) * 1099511628211ull;
    }
    char mutex_name[64];
    std::snprintf(mutex_name, sizeof mutex_name, "Local\\srcpack-image-%016llx", hash);
    replacement_lock = CreateMutexA(nullptr, FALSE, mutex_name);
    if (replacement_lock == nullptr)
        return ENOLCK;
    // abandoned: a run that held it ended without letting go, and its image is whole
    const DWORD waited = WaitForSingleObject(replacement_lock, INFINITE);
    if (waited != WAIT_OBJECT_0 && waited != WAIT_ABANDONED) {
        CloseHandle(replacement_lock);
        replacement_lock = nullptr;
        return ENOLCK;
    }
    return 0;
}

void release_replacement_lock()
{
    if (replacement_lock == nullptr)
        return;
    ReleaseMutex(replacement_lock);
    CloseHandle(replacement_lock);
    replacement_lock = nullptr;
}

// The mode and owner have no part here: Windows keeps no mode bits, and the
// new file takes the folder's permissions.
replacement replace_file(const char* path, const whole_file&, const std::uint8_t* bytes, std::size_t size)
{
    if (std::snprintf(temp_path, sizeof temp_path, "%s.XXXXXX", path) >= static_cast<int>(sizeof temp_path)) {
        temp_path[0] = '\0';
        return {replace_outcome::FAILED, ENAMETOOLONG};
    }
    interrupted = 0;
    SetConsoleCtrlHandler(hold_interruption, TRUE);
    const int fd = _mktemp(temp_path) == nullptr
                       ? -1
                       : _open(temp_path, _O_WRONLY | _O_CREAT | _O_EXCL | _O_BINARY, _S_IREAD | _S_IWRITE);
    if (fd < 0) {
        const int error = errno;
        temp_path[0] = '\0';
        return abandon(-1, error);
    }
    if (!write_all(fd, bytes, size) || _commit(fd) != 0)
        return abandon(fd, errno);
    if (_close(fd) != 0)
        return abandon(-1, errno);
    if (interrupted != 0) {
        std::remove(temp_path);
        SetConsoleCtrlHandler(hold_interruption, FALSE);
        return {replace_outcome::INTERRUPTED, 0};
    }
    if (!MoveFileExA(temp_path, path, MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
        return abandon(-1, errno_of_last_error());
    SetConsoleCtrlHandler(hold_interruption, FALSE);
    return {replace_outcome::REPLACED, 0};
}
