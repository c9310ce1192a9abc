#include "system.h"

#include <cstring>
#include <fcntl.h>
#include <initializer_list>
#include <io.h>
#include <windows.h>

namespace {

// The file behind a handle, when it is a regular file: the volume and the
// file's number within it name it, as device and inode do on POSIX.
struct file_identity {
    bool regular;
    ULONGLONG volume;
    FILE_ID_128 id;
};

file_identity identify(HANDLE h)
{
    file_identity found {};
    FILE_STANDARD_INFO standard {};
    if (h == INVALID_HANDLE_VALUE || GetFileType(h) != FILE_TYPE_DISK
        || !GetFileInformationByHandleEx(h, FileStandardInfo, &standard, sizeof standard) || standard.Directory)
        return found;
    FILE_ID_INFO id {};
    BY_HANDLE_FILE_INFORMATION info {};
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
    found.regular = true;
    return found;
}

file_identity identify_descriptor(int fd)
{
    return identify(reinterpret_cast<HANDLE>(_get_osfhandle(fd)));  // -1 or -2 when it has no handle
}

// A volume serial number of 0 is one wine gives a standard handle it took over
// from a Unix descriptor: the file's number alone then names the file.
bool same_regular_file(const file_identity& a, const file_identity& b)
{
    return a.regular && b.regular && (a.volume == b.volume || a.volume == 0 || b.volume == 0)
           && std::memcmp(a.id.Identifier, b.id.Identifier, sizeof a.id.Identifier) == 0;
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

bool is_open_as(const char* path, int fd)
{
    // Attributes only: the file is neither read nor written, and any sharing
    // the other handle asked for is allowed.
    const HANDLE h = CreateFileA(path, FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                 nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    const file_identity named = identify(h);
    if (h != INVALID_HANDLE_VALUE)
        CloseHandle(h);
    return same_regular_file(named, identify_descriptor(fd));
}

bool is_open_as(std::FILE* file, int fd)
{
    return same_regular_file(identify_descriptor(_fileno(file)), identify_descriptor(fd));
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


namespace {

// Windows has no fmemopen: the stream is a temporary file, deleted when closed
// (fopen's D), whose bytes are copied into the buffer just before.
std::FILE* buffer_stream;
std::uint8_t* stream_buffer;
std::size_t stream_buffer_size;

}  // namespace

std::FILE* open_buffer_stream(std::uint8_t* buffer, std::size_t size)
{
    char folder[MAX_PATH + 1], path[MAX_PATH + 1];
    const DWORD length = GetTempPathA(sizeof folder, folder);
    if (length == 0 || length > MAX_PATH || GetTempFileNameA(folder, "spk", 0, path) == 0)
        return nullptr;
    buffer_stream = std::fopen(path, "w+bTD");
    stream_buffer = buffer;
    stream_buffer_size = size;
    return buffer_stream;
}

bool settle_buffer_stream(std::FILE* stream)
{
    if (stream != buffer_stream || stream == nullptr)
        return true;
    buffer_stream = nullptr;
    if (std::fseek(stream, 0, SEEK_SET) != 0)
        return false;
    std::fread(stream_buffer, 1, stream_buffer_size, stream);
    return !std::ferror(stream);
}
