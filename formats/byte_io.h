// Byte I/O on the stdio streams. Each program has one thread, so the streams
// need no locking; their buffers are sized so that a system call moves 64 KiB.
#pragma once

#include <cerrno>
#include <cstdio>

inline constexpr std::size_t STREAM_BUFFER_SIZE = 1 << 16;

inline int read_byte(std::FILE* f) { return getc_unlocked(f); }
inline void write_byte(std::FILE* f, int byte) { putc_unlocked(byte, f); }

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
