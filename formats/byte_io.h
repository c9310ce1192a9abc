// Byte I/O on the stdio streams. Each program has one thread, so the streams
// need no locking; their buffers are sized so that a system call moves 64 KiB.
#pragma once

#include "system.h"

#include <cerrno>
#include <cstdint>
#include <cstdio>

inline constexpr std::size_t STREAM_BUFFER_SIZE = 1 << 16;

#ifdef _WIN32
inline int read_byte(std::FILE* f) { return _getc_nolock(f); }
inline void write_byte(std::FILE* f, int byte) { _putc_nolock(byte, f); }
// msvcrt has no unlocked fwrite; a lock taken per record is no system call
inline void write_bytes(std::FILE* f, const void* bytes, std::size_t size) { std::fwrite(bytes, 1, size, f); }
inline bool stream_failed(std::FILE* f) { return std::ferror(f) != 0; }
#else
inline int read_byte(std::FILE* f) { return getc_unlocked(f); }
inline void write_byte(std::FILE* f, int byte) { putc_unlocked(byte, f); }
inline void write_bytes(std::FILE* f, const void* bytes, std::size_t size) { fwrite_unlocked(bytes, 1, size, f); }
inline bool stream_failed(std::FILE* f) { return ferror_unlocked(f) != 0; }
#endif

// Gives the stream a buffer of its own, allocated once for the whole run.
inline void buffer_stream(std::FILE* f, char (&buffer)[STREAM_BUFFER_SIZE])
{
    std::setvbuf(f, buffer, _IOFBF, STREAM_BUFFER_SIZE);
}

// Flushes and closes the stream; false, with errno telling why, when any write
// to it failed, the last flush included.
inline bool close_stream(std::FILE* f)
{
    const bool written = std::fflush(f) == 0 && !std::ferror(f);
    const int write_errno = errno;
    if (std::fclose(f) != 0)
        return false;
    errno = write_errno;
    return written;
}

// A stream read in 64 KiB blocks into a buffer of its own, so that lines and
// records are found with memchr rather than byte by byte.
struct input_blocks {
    std::uint8_t buffer[STREAM_BUFFER_SIZE];
    const std::uint8_t* at = buffer;   // the next byte to read
    const std::uint8_t* end = buffer;  // the end of the bytes read

    std::size_t left() const { return static_cast<std::size_t>(end - at); }

    // Reads the next block; false at the end of the stream or on a read error,
    // which ferror tells apart. An end met once is not read for again: at a
    // terminal that read would wait for a second Ctrl-D.
    bool fill(std::FILE* f)
    {
        at = buffer;
        end = std::feof(f) ? buffer : buffer + std::fread(buffer, 1, sizeof buffer, f);
        return at < end;
    }

    void clear() { at = end = buffer; }
};
