#include "system.h"

#include "windows_paths.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <initializer_list>
#include <io.h>
#include <windows.h>

namespace {

// The file behind a handle, when it is a regular file: the volume and the
// file's number within it name it, as device and inode do on POSIX. Size and
// times tell files apart where a volume has no serial number.
struct file_identity {
    bool regular;
    bool known;  // false: the system could not say what the handle is
    ULONGLONG volume;
    FILE_ID_128 id;
    LONGLONG size;
    LONGLONG created;
    LONGLONG written;
};

file_identity identify(HANDLE h)
{
    file_identity found {};
    FILE_STANDARD_INFO standard {};
    if (h == INVALID_HANDLE_VALUE || GetFileType(h) != FILE_TYPE_DISK) {
        found.known = true;  // no handle, or a console, pipe or device: no regular file
        return found;
    }
    if (!GetFileInformationByHandleEx(h, FileStandardInfo, &standard, sizeof standard))
        return found;
    found.known = true;
    if (standard.Directory)
        return found;
    found.known = false;
    FILE_ID_INFO id {};
    FILE_BASIC_INFO basic {};
    BY_HANDLE_FILE_INFORMATION info {};
    if (!GetFileInformationByHandleEx(h, FileBasicInfo, &basic, sizeof basic))
        return found;
    if (GetFileInformationByHandleEx(h, FileIdInfo, &id, sizeof id)) {
        found.volume = id.VolumeSerialNumber;
        found.id = id.FileId;
    } else if (GetFileInformationByHandle(h, &info)) {  // before Windows 8
        found.volume = info.dwVolumeSerialNumber;
        const DWORD index[2] = {info.nFileIndexLow, info.nFileIndexHigh};
        std::memcpy(found.id.Identifier, index, sizeof index);
    } else {
        return found;
    }
    found.size = standard.EndOfFile.QuadPart;
    found.created = basic.CreationTime.QuadPart;
    found.written = basic.LastWriteTime.QuadPart;
    found.regular = found.known = true;
    return found;
}

file_identity identify_descriptor(int fd)
{
    return identify(reinterpret_cast<HANDLE>(_get_osfhandle(fd)));  // -1 or -2 when it has no handle
}

// A volume serial number of 0 is one that wine gives a standard handle it took
// over from a Unix descriptor, and that some network shares give: the file's
// number is then unique only within its own volume, so size and times must agree too.
same_file compare_files(const file_identity& a, const file_identity& b)
{
    if (!a.known || !b.known) {
        errno = EIO;
        return same_file::UNKNOWN;
    }
    if (!a.regular || !b.regular || std::memcmp(a.id.Identifier, b.id.Identifier, sizeof a.id.Identifier) != 0)
        return same_file::NO;
    if (a.volume != 0 && b.volume != 0)
        return a.volume == b.volume ? same_file::YES : same_file::NO;
    return a.size == b.size && a.created == b.created && a.written == b.written ? same_file::YES : same_file::NO;
}

}  // namespace

// The C runtime keeps descriptors 0, 1 and 2 for the standard streams even
// when the process starts without them, so no file opened later takes their
// place; their reads and writes fail.
void guard_standard_descriptors() {}

void use_binary_standard_streams()
{
    for (int fd : {STANDARD_INPUT, STANDARD_OUTPUT, STANDARD_ERROR})
        _setmode(fd, _O_BINARY);
}

// Windows has no file-size limit that a process inherits.
void ignore_file_size_signal() {}

// Windows keeps its pipes out of the file system, and opening one waits for
// nothing; a pipe is refused when the output is found not to seek.
bool is_fifo(const char*) { return false; }

namespace {

// Linux's words for the errors a run can meet.
constexpr struct {
    int error;
    const char* text;
} ERROR_TEXTS[] = {
    {EPERM, "Operation not permitted"}, {ENOENT, "No such file or directory"}, {EIO, "Input/output error"},
    {EBADF, "Bad file descriptor"}, {ENOMEM, "Cannot allocate memory"}, {EACCES, "Permission denied"},
    {EBUSY, "Device or resource busy"}, {EEXIST, "File exists"}, {EXDEV, "Invalid cross-device link"},
    {ENOTDIR, "Not a directory"}, {EISDIR, "Is a directory"}, {EINVAL, "Invalid argument"},
    {EMFILE, "Too many open files"}, {EFBIG, "File too large"}, {ENOSPC, "No space left on device"},
    {ESPIPE, "Illegal seek"}, {EROFS, "Read-only file system"}, {EPIPE, "Broken pipe"},
    {ENAMETOOLONG, "File name too long"}, {ENOLCK, "No locks available"}, {EINTR, "Interrupted system call"},
};

// The C library reports some failures of the system as EINVAL; the system's
// last error then tells what they were.
int refine_error(int error)
{
    if (error != EINVAL)
        return error;
    switch (GetLastError()) {
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL: return ENOSPC;
    case ERROR_INVALID_HANDLE: return EBADF;
    case ERROR_BROKEN_PIPE:
    case ERROR_NO_DATA: return EPIPE;
    case ERROR_NEGATIVE_SEEK:
    case ERROR_SEEK_ON_DEVICE: return ESPIPE;
    default: return error;
    }
}

}  // namespace

const char* error_text(int error)
{
    error = refine_error(error);
    for (const auto& e : ERROR_TEXTS)
        if (e.error == error)
            return e.text;
    return std::strerror(error);
}

int write_error(const char* path, int error)
{
    std::wstring wide;
    if (error != EINVAL || !system_path(path, wide))
        return error;
    const std::size_t slash = wide.find_last_of(L'\\');
    if (slash != std::wstring::npos)
        wide.resize(slash + 1);
    ULARGE_INTEGER free_bytes{};
    return GetDiskFreeSpaceExW(wide.c_str(), &free_bytes, nullptr, nullptr) && free_bytes.QuadPart == 0 ? ENOSPC : error;
}

// A descriptor without a handle, or one whose handle takes no read or write of
// nothing at all (wine's stand-in for a closed descriptor), is closed.
int standard_stream_error(int fd, int error)
{
    if (error != EINVAL)
        return error;
    const auto h = reinterpret_cast<HANDLE>(_get_osfhandle(fd));
    if (h == INVALID_HANDLE_VALUE || h == nullptr || reinterpret_cast<intptr_t>(h) == -2)
        return EBADF;
    char none[1];
    DWORD moved = 0;
    const BOOL fine = fd == STANDARD_INPUT ? ReadFile(h, none, 0, &moved, nullptr) : WriteFile(h, none, 0, &moved, nullptr);
    return !fine && (GetLastError() == ERROR_INVALID_FUNCTION || GetLastError() == ERROR_INVALID_HANDLE) ? EBADF : error;
}

int seek_error(std::FILE* stream, int error)
{
    const auto h = reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(stream)));
    return error == EINVAL && h != INVALID_HANDLE_VALUE && GetFileType(h) != FILE_TYPE_DISK ? ESPIPE : error;
}

const char* refuse_path(const char* path)
{
    if (names_stream(path))
        return "names a stream on Windows, not a file";
    if (names_device(path))
        return "names a device on Windows, not a file";
    return nullptr;
}

std::FILE* open_file(const char* path, const char* mode)
{
    std::wstring wide, wide_mode;
    if (!system_path(path, wide) || !widen(mode, wide_mode)) {
        errno = EINVAL;
        return nullptr;
    }
    return _wfopen(wide.c_str(), wide_mode.c_str());
}

char** utf8_arguments(int argc, wchar_t* argv[])
{
    char** args = static_cast<char**>(std::calloc(static_cast<std::size_t>(argc) + 1, sizeof(char*)));
    for (int i = 0; args != nullptr && i < argc; ++i) {
        std::string utf8;
        if (!narrow(argv[i], utf8)) {
            std::fprintf(stderr, "%s: argument %d is not Unicode text: it holds a lone surrogate\n",
                         i > 0 ? args[0] : "program", i);
            std::exit(1);
        }
        args[i] = static_cast<char*>(std::malloc(utf8.size() + 1));
        if (args[i] == nullptr)
            break;
        std::memcpy(args[i], utf8.c_str(), utf8.size() + 1);
    }
    if (args == nullptr || (argc > 0 && args[argc - 1] == nullptr)) {
        std::fprintf(stderr, "%s: no memory for the arguments\n", args != nullptr && args[0] != nullptr ? args[0] : "program");
        std::exit(1);
    }
    return args;
}

// A path that cannot be opened for its attributes (other than one that is not
// there) leaves the question open: the caller refuses rather than guess.
same_file is_open_as(const char* path, int fd)
{
    if (names_device_as_asked(path))  // a device is no regular file
        return same_file::NO;
    std::wstring wide;
    if (!system_path(path, wide)) {
        errno = EINVAL;
        return same_file::UNKNOWN;
    }
    // Attributes only: the file is neither read nor written, and any sharing
    // the other handle asked for is allowed.
    const HANDLE h = CreateFileW(wide.c_str(), FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                 nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        const DWORD error = GetLastError();
        if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND)
            return same_file::NO;
        errno = error == ERROR_ACCESS_DENIED ? EACCES : EIO;
        return same_file::UNKNOWN;
    }
    const file_identity named = identify(h);
    CloseHandle(h);
    return compare_files(named, identify_descriptor(fd));
}

same_file is_open_as(std::FILE* file, int fd)
{
    return compare_files(identify_descriptor(_fileno(file)), identify_descriptor(fd));
}

// Windows has no pread that leaves the file's place alone: the place is
// taken, moved to the start for the read, and put back.
long long peek_file_start(std::FILE* file, void* buffer, std::size_t size)
{
    const int fd = _fileno(file);
    const long long place = _lseeki64(fd, 0, SEEK_CUR);
    if (place < 0 || _lseeki64(fd, 0, SEEK_SET) != 0)
        return -1;
    const int got = _read(fd, buffer, static_cast<unsigned>(size));
    return _lseeki64(fd, place, SEEK_SET) == place ? got : -1;
}

bool is_terminal(std::FILE* stream) { return _isatty(_fileno(stream)) != 0; }
