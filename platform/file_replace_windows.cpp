// A file read whole and replaced in one step, and a new file made, on Windows: a temporary file
// beside it, flushed to the disk, then moved over the old one by MoveFileEx,
// which returns once the move itself is on the disk. Every path is the wide,
// long form of the one typed, and a link is followed to the file it names, which
// is the one replaced. Runs on one file take turns by a named mutex: an open
// handle on the file itself would stop the move. Ctrl-C, Ctrl-Break and the
// console's closing end the run with STATUS_CONTROL_C_EXIT, and agree with the
// replace under one lock: before the move the temporary file goes and the old
// file stays; once the move has begun it is finished, and the run then ends as
// it would have, with its own status.
#include "system.h"

#include "windows_paths.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <io.h>
#include <windows.h>

namespace {

HANDLE replacement_lock;  // the mutex named after the file, held

// Taken by the replace while it commits to the move, and by the console handler:
// the handler ends the process only where the replace is not half done.
SRWLOCK commit_guard = SRWLOCK_INIT;
std::wstring temp_path;                     // the temporary file
bool temp_exists = false;                   // it is there and not moved
HANDLE temp_handle = INVALID_HANDLE_VALUE;  // open on it while it is written, with delete sharing
std::wstring new_file_target;               // the name a new file is to take
bool replaced = false;                      // the new file is in the old one's place: the run's work is done
std::wstring replacing_target;              // the file that a stream being written is to replace
bool replacing = false;                     // that stream is under way
bool exit_handled = false;                  // remove_temp_at_exit is registered

replacement move_into_place(const std::wstring& target);

// The attributes a new image keeps; read-only is refused before.
constexpr DWORD KEPT_ATTRIBUTES = FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_ARCHIVE
                                  | FILE_ATTRIBUTE_NOT_CONTENT_INDEXED;
constexpr std::size_t MAX_NAME = 255;  // UTF-16 units of one part of a path

BOOL WINAPI end_by_interruption(DWORD event)
{
    if (event != CTRL_C_EVENT && event != CTRL_BREAK_EVENT && event != CTRL_CLOSE_EVENT)
        return FALSE;
    AcquireSRWLockExclusive(&commit_guard);  // never released below: nothing commits after this
    if (replaced) {
        // Ended now, a run that has done what it was asked would report a
        // failure: it ends on its own instead, as it was about to.
        ReleaseSRWLockExclusive(&commit_guard);
        if (event == CTRL_CLOSE_EVENT)
            Sleep(INFINITE);  // the system ends the process when this returns
        return TRUE;
    }
    if (temp_exists)
        DeleteFileW(temp_path.c_str());  // gone once the process has closed its handle
    ExitProcess(static_cast<UINT>(STATUS_CONTROL_C_EXIT));
}

// The C library's errno for what a call left in GetLastError.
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
    case ERROR_FILENAME_EXCED_RANGE: return ENAMETOOLONG;
    case ERROR_WRITE_PROTECT: return EROFS;
    case ERROR_INVALID_NAME: return EINVAL;
    case ERROR_DIRECTORY: return ENOTDIR;
    default: return EIO;
    }
}

whole_file failed_read(int error) { return {whole_file::FAILED, error, nullptr, 0, 0, 0, 0, 0}; }

// The path of the file or folder there, its links followed and its names as
// its folders list them (no short 8.3 name), in place of path; false, path
// unchanged, where there is none or the system cannot say.
bool resolve_final_path(std::wstring& path)
{
    const HANDLE file = CreateFileW(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                    OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return false;
    std::wstring resolved(32768, L'\0');
    const DWORD length = GetFinalPathNameByHandleW(file, resolved.data(), static_cast<DWORD>(resolved.size()),
                                                   FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
    CloseHandle(file);
    if (length == 0 || length >= resolved.size())
        return false;
    resolved.resize(length);
    path = long_path_of(resolved);
    return true;
}

// The path of the file that path names, its links followed, or path itself in
// its long form where it names no file.
bool final_path_of(const char* path, std::wstring& final)
{
    if (!system_path(path, final))
        return false;
    resolve_final_path(final);
    return true;
}

// One name for the file at path, the same whether it is there yet or not and
// however the path spells it (through a link to the file or to its folder, by
// a short 8.3 name, in another case): the file's final path where it is there,
// else its folder's joined with its name as typed, in upper case (the file
// system tells names apart without regard to case).
bool identity_of(const char* path, std::wstring& identity)
{
    if (!system_path(path, identity))
        return false;
    if (!resolve_final_path(identity)) {
        const std::size_t slash = identity.find_last_of(L'\\');
        std::wstring folder = identity.substr(0, slash);
        if (folder.ends_with(L':'))
            folder += L'\\';  // a drive's root
        if (slash != std::wstring::npos && resolve_final_path(folder)) {
            if (folder.ends_with(L'\\'))
                folder.pop_back();
            identity = folder + identity.substr(slash);
        }
    }
    CharUpperBuffW(identity.data(), static_cast<DWORD>(identity.size()));
    return true;
}

// A temporary name beside target, unique to this process, that fits wherever target's name fits.
std::wstring temporary_beside(const std::wstring& target, unsigned attempt)
{
    const std::size_t slash = target.find_last_of(L'\\');
    const std::wstring folder = target.substr(0, slash + 1);
    std::wstring name = target.substr(slash + 1);
    wchar_t suffix[32];
    swprintf(suffix, 32, L".%lx-%u", GetCurrentProcessId(), attempt);
    const std::size_t room = MAX_NAME - wcslen(suffix);
    if (name.size() > room)
        name.resize(room);
    return folder + name + suffix;
}

bool write_all(HANDLE file, const std::uint8_t* bytes, std::size_t size)
{
    while (size > 0) {
        const DWORD chunk = size > (1u << 30) ? 1u << 30 : static_cast<DWORD>(size);
        DWORD written = 0;
        if (!WriteFile(file, bytes, chunk, &written, nullptr) || written == 0)
            return false;
        bytes += written;
        size -= written;
    }
    return true;
}

// A temporary file beside target, open for writing with delete sharing, so
// that the console handler can remove it; 0, or the errno of the failure.
int make_temp_file(const std::wstring& target, DWORD attributes)
{
    AcquireSRWLockExclusive(&commit_guard);
    for (unsigned attempt = 0; temp_handle == INVALID_HANDLE_VALUE && attempt < 100; ++attempt) {
        temp_path = temporary_beside(target, attempt);
        temp_handle = CreateFileW(temp_path.c_str(), GENERIC_WRITE | DELETE, FILE_SHARE_DELETE, nullptr, CREATE_NEW,
                                  attributes, nullptr);
        if (temp_handle == INVALID_HANDLE_VALUE && GetLastError() != ERROR_FILE_EXISTS)
            break;
    }
    temp_exists = temp_handle != INVALID_HANDLE_VALUE;
    const int error = temp_exists ? 0 : errno_of_last_error();
    ReleaseSRWLockExclusive(&commit_guard);
    return error;
}

// The temporary file goes; the failure's errno is the one reported.
replacement abandon(int error)
{
    AcquireSRWLockExclusive(&commit_guard);
    if (temp_handle != INVALID_HANDLE_VALUE)
        CloseHandle(temp_handle);
    temp_handle = INVALID_HANDLE_VALUE;
    if (temp_exists)
        DeleteFileW(temp_path.c_str());
    temp_exists = false;
    ReleaseSRWLockExclusive(&commit_guard);
    return {replace_outcome::FAILED, error};
}

}  // namespace

void handle_interruptions() { SetConsoleCtrlHandler(end_by_interruption, TRUE); }

// Devices and folders are UNFIT, as a link to nothing is DANGLING_LINK; a file
// marked read-only has a mode without write bits; hard links are counted.
whole_file read_whole_file(const char* path, std::size_t max_size)
{
    if (names_device_as_asked(path))  // NUL, COM1: no regular file
        return {whole_file::UNFIT, 0, nullptr, 0, 0, 0, 0, 0};
    std::wstring wide;
    if (!system_path(path, wide))
        return failed_read(EINVAL);
    const HANDLE file = CreateFileW(wide.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                    nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        const DWORD error = GetLastError();
        if (error == ERROR_FILE_NOT_FOUND && GetFileAttributesW(wide.c_str()) != INVALID_FILE_ATTRIBUTES)
            return {whole_file::DANGLING_LINK, 0, nullptr, 0, 0, 0, 0, 0};
        // missing, in a folder that is there (o.dsk\ names a file in a folder o.dsk)
        std::wstring folder = wide.substr(0, wide.find_last_of(L'\\'));
        if (folder.ends_with(L':'))
            folder += L'\\';  // a drive's root
        const DWORD folder_attributes = GetFileAttributesW(folder.c_str());
        if ((error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND)
            && (folder_attributes == INVALID_FILE_ATTRIBUTES || (folder_attributes & FILE_ATTRIBUTE_DIRECTORY) == 0))
            return failed_read(ENOENT);
        if (error == ERROR_FILE_NOT_FOUND)
            return {whole_file::MISSING, 0, nullptr, 0, 0666, 0, 0, 0};
        SetLastError(error);
        return failed_read(errno_of_last_error());
    }
    BY_HANDLE_FILE_INFORMATION info{};
    if (GetFileType(file) != FILE_TYPE_DISK || !GetFileInformationByHandle(file, &info)
        || (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0
        || (static_cast<unsigned long long>(info.nFileSizeHigh) << 32 | info.nFileSizeLow) > max_size) {
        CloseHandle(file);
        return {whole_file::UNFIT, 0, nullptr, 0, 0, 0, 0, 0};
    }
    // Windows keeps no mode bits and no owner that a new file could take over
    const unsigned mode = (info.dwFileAttributes & FILE_ATTRIBUTE_READONLY) != 0 ? 0444 : 0666;
    whole_file whole = {whole_file::READ, 0, nullptr, info.nFileSizeLow, mode, info.nNumberOfLinks, 0, 0};
    whole.bytes = static_cast<std::uint8_t*>(std::malloc(whole.size + 1));
    if (whole.bytes == nullptr) {
        CloseHandle(file);
        return {whole_file::NO_MEMORY, 0, nullptr, 0, 0, 0, 0, 0};
    }
    for (std::size_t got = 0; got < whole.size;) {
        DWORD n = 0;
        if (!ReadFile(file, whole.bytes + got, static_cast<DWORD>(whole.size - got), &n, nullptr)) {
            const int error = errno_of_last_error();
            std::free(whole.bytes);
            CloseHandle(file);
            return failed_read(error);
        }
        if (n == 0) {
            whole.size = got;  // shorter now than when it was measured
            break;
        }
        got += n;
    }
    CloseHandle(file);
    return whole;
}

// The mutex's name comes from the file's identity, hashed to fit a name's
// limit: every path to one file names one mutex, before the file is made and after.
int lock_replacement(const char* path)
{
    std::wstring name;
    if (!identity_of(path, name))
        return EINVAL;
    unsigned long long hash = 14695981039346656037ull;  // FNV-1a, over the UTF-16 units
    for (const wchar_t unit : name)
        hash = (hash ^ static_cast<unsigned>(unit)) * 1099511628211ull;
    wchar_t mutex_name[64];
    swprintf(mutex_name, 64, L"Local\\srcpack-image-%016llx", hash);
    replacement_lock = CreateMutexW(nullptr, FALSE, mutex_name);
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

// The mode and owner have no part here beyond the attributes: Windows keeps no
// mode bits, and the new file takes the folder's permissions.
replacement replace_file(const char* path, const whole_file&, const std::uint8_t* bytes, std::size_t size)
{
    std::wstring target;
    if (!final_path_of(path, target))
        return {replace_outcome::FAILED, EINVAL};
    const DWORD old_attributes = GetFileAttributesW(target.c_str());
    const DWORD attributes = old_attributes == INVALID_FILE_ATTRIBUTES ? FILE_ATTRIBUTE_NORMAL
                                                                       : (old_attributes & KEPT_ATTRIBUTES) | FILE_ATTRIBUTE_NORMAL;
    if (const int error = make_temp_file(target, attributes); error != 0)
        return {replace_outcome::FAILED, error};
    if (!write_all(temp_handle, bytes, size) || !FlushFileBuffers(temp_handle))
        return abandon(errno_of_last_error());

    AcquireSRWLockExclusive(&commit_guard);
    CloseHandle(temp_handle);
    temp_handle = INVALID_HANDLE_VALUE;
    ReleaseSRWLockExclusive(&commit_guard);
    return move_into_place(target);
}

namespace {

// Any other handle on the file, even one that shares everything (another
// run asking what the file is before its turn, a virus scanner), stops a
// move over it while it is open: the move is tried again, for about two
// seconds. Each try is finished before an interruption ends the run.
replacement move_into_place(const std::wstring& target)
{
    for (DWORD wait = 1;; wait *= 2) {
        AcquireSRWLockExclusive(&commit_guard);
        const bool moved = MoveFileExW(temp_path.c_str(), target.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH);
        const DWORD error = GetLastError();
        temp_exists = !moved;
        replaced = moved;
        ReleaseSRWLockExclusive(&commit_guard);
        if (moved)
            break;
        if ((error != ERROR_ACCESS_DENIED && error != ERROR_SHARING_VIOLATION) || wait > 1024) {
            SetLastError(error);
            return abandon(errno_of_last_error());
        }
        Sleep(wait);
    }
    return {replace_outcome::REPLACED, 0};
}

}  // namespace

// A new file is made as a replacing one is, and moved to its name without
// MOVEFILE_REPLACE_EXISTING, so that a file there stays.
std::FILE* begin_new_file(const char* path)
{
    std::wstring target;
    if (!system_path(path, target)) {
        errno = EINVAL;
        return nullptr;
    }
    new_file_target = target;
    if (const int error = make_temp_file(target, FILE_ATTRIBUTE_NORMAL); error != 0) {
        errno = error;
        return nullptr;
    }
    // the stream owns the handle from here on
    const int fd = _open_osfhandle(reinterpret_cast<intptr_t>(temp_handle), _O_BINARY | _O_WRONLY);
    std::FILE* const file = fd >= 0 ? _fdopen(fd, "wb") : nullptr;
    if (file == nullptr) {
        if (fd >= 0)
            _close(fd);
        temp_handle = INVALID_HANDLE_VALUE;
        abandon(EIO);
        errno = EIO;
    }
    return file;
}

new_file_result finish_new_file(std::FILE* file)
{
    const bool written = std::fflush(file) == 0 && std::ferror(file) == 0;
    const int write_error_code = errno_of_last_error();
    AcquireSRWLockExclusive(&commit_guard);
    const bool closed = std::fclose(file) == 0;
    temp_handle = INVALID_HANDLE_VALUE;
    ReleaseSRWLockExclusive(&commit_guard);
    if (!written || !closed)
        return {new_file_outcome::FAILED, abandon(written ? EIO : write_error_code).error};
    AcquireSRWLockExclusive(&commit_guard);
    const bool moved = MoveFileExW(temp_path.c_str(), new_file_target.c_str(), 0);
    const DWORD error = GetLastError();
    temp_exists = !moved;
    ReleaseSRWLockExclusive(&commit_guard);
    if (moved)
        return {new_file_outcome::MADE, 0};
    SetLastError(error);
    const int move_error = errno_of_last_error();
    abandon(move_error);
    if (error == ERROR_ALREADY_EXISTS || error == ERROR_FILE_EXISTS)
        return {new_file_outcome::EXISTS, EEXIST};
    return {new_file_outcome::FAILED, move_error};
}

void abandon_new_file(std::FILE* file)
{
    AcquireSRWLockExclusive(&commit_guard);
    std::fclose(file);
    temp_handle = INVALID_HANDLE_VALUE;
    ReleaseSRWLockExclusive(&commit_guard);
    abandon(EIO);
}

namespace {

// An exit before the stream is finished leaves no temporary file: one open
// with delete sharing goes once the process has closed its handle.
void remove_temp_at_exit()
{
    AcquireSRWLockExclusive(&commit_guard);
    if (replacing && temp_exists)
        DeleteFileW(temp_path.c_str());
    ReleaseSRWLockExclusive(&commit_guard);
}

}  // namespace

// The console handler removes the temporary file as it does for replace_file.
replacing_file begin_replacing_file(const char* path)
{
    std::wstring typed;
    if (names_device_as_asked(path) || !system_path(path, typed) || !final_path_of(path, replacing_target))
        return {nullptr, false};
    DWORD attributes = FILE_ATTRIBUTE_NORMAL;
    bool replaces = false;
    // what opening it for writing refuses (read-only, a folder) is refused there, in its words
    const HANDLE file = CreateFileW(replacing_target.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                    nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file != INVALID_HANDLE_VALUE) {
        BY_HANDLE_FILE_INFORMATION info{};
        const bool fits = GetFileType(file) == FILE_TYPE_DISK && GetFileInformationByHandle(file, &info)
                          && (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0 && info.nNumberOfLinks == 1;
        CloseHandle(file);
        if (!fits)
            return {nullptr, false};
        attributes = (info.dwFileAttributes & KEPT_ATTRIBUTES) | FILE_ATTRIBUTE_NORMAL;
        replaces = true;
    } else if (GetLastError() != ERROR_FILE_NOT_FOUND || GetFileAttributesW(typed.c_str()) != INVALID_FILE_ATTRIBUTES) {
        return {nullptr, false};  // out of reach, or a link to nothing: made where it points, as before
    }
    if (make_temp_file(replacing_target, attributes) != 0)
        return {nullptr, false};
    // the stream owns the handle from here on
    const int fd = _open_osfhandle(reinterpret_cast<intptr_t>(temp_handle), _O_BINARY | _O_WRONLY);
    std::FILE* const stream = fd >= 0 ? _fdopen(fd, "wb") : nullptr;
    if (stream == nullptr) {
        if (fd >= 0)
            _close(fd);
        temp_handle = INVALID_HANDLE_VALUE;
        abandon(EIO);
        return {nullptr, false};
    }
    if (!exit_handled)  // once; a guarded static would need the C++ runtime
        exit_handled = std::atexit(remove_temp_at_exit) == 0;
    replacing = true;
    return {stream, replaces};
}

replacement finish_replacing_file(std::FILE* file)
{
    bool written = std::fflush(file) == 0 && std::ferror(file) == 0;
    int error = written ? 0 : errno_of_last_error();
    if (written && !FlushFileBuffers(reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(file))))) {
        written = false;
        error = errno_of_last_error();
    }
    AcquireSRWLockExclusive(&commit_guard);
    const bool closed = std::fclose(file) == 0;
    temp_handle = INVALID_HANDLE_VALUE;
    replacing = false;
    ReleaseSRWLockExclusive(&commit_guard);
    if (!written || !closed)
        return abandon(written ? EIO : error);
    return move_into_place(replacing_target);
}

void abandon_replacing_file(std::FILE* file)
{
    AcquireSRWLockExclusive(&commit_guard);
    std::fclose(file);
    temp_handle = INVALID_HANDLE_VALUE;
    replacing = false;
    ReleaseSRWLockExclusive(&commit_guard);
    abandon(EIO);
}
