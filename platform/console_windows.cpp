#include "windows_console.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <io.h>
#include <windows.h>

namespace {

HANDLE console = INVALID_HANDLE_VALUE;  // where standard error went at the start
HANDLE pipe_out = INVALID_HANDLE_VALUE;  // the pipe's reading end, the writer's
HANDLE writer = nullptr;                 // the thread
bool output_routed = false;              // standard output goes through the pipe too

constexpr long INCOMPLETE = -1;

// The length of the UTF-8 character at the start of bytes (no overlong form,
// no surrogate, none beyond U+10FFFF), 0 where none starts, or INCOMPLETE
// where bytes end inside one that could still be valid.
long character_length(std::string_view bytes)
{
    const auto b0 = static_cast<unsigned char>(bytes[0]);
    if (b0 < 0x80)
        return 1;
    std::size_t length = 0;
    unsigned char low = 0x80, high = 0xBF;  // the second byte's range
    if (b0 >= 0xC2 && b0 <= 0xDF) {
        length = 2;
    } else if (b0 >= 0xE0 && b0 <= 0xEF) {
        length = 3;
        low = b0 == 0xE0 ? 0xA0 : 0x80;
        high = b0 == 0xED ? 0x9F : 0xBF;
    } else if (b0 >= 0xF0 && b0 <= 0xF4) {
        length = 4;
        low = b0 == 0xF0 ? 0x90 : 0x80;
        high = b0 == 0xF4 ? 0x8F : 0xBF;
    } else {
        return 0;
    }
    for (std::size_t i = 1; i < length; ++i) {
        if (i == bytes.size())
            return INCOMPLETE;
        const auto b = static_cast<unsigned char>(bytes[i]);
        if (b < (i == 1 ? low : 0x80) || b > (i == 1 ? high : 0xBF))
            return 0;
    }
    return static_cast<long>(length);
}

void write_bytes_to_console(const char* bytes, std::size_t size)
{
    DWORD written = 0;
    while (size > 0 && WriteFile(console, bytes, static_cast<DWORD>(size), &written, nullptr) && written > 0) {
        bytes += written;
        size -= written;
    }
}

void write_text_to_console(const char* bytes, std::size_t size)
{
    wchar_t wide[4096];
    while (size > 0) {
        // a piece whose UTF-16 fits: at most one unit a byte, never a character cut
        std::size_t piece = size < 4096 ? size : 4096;
        while (piece < size && (static_cast<unsigned char>(bytes[piece]) & 0xC0) == 0x80)
            --piece;
        const int n = MultiByteToWideChar(CP_UTF8, 0, bytes, static_cast<int>(piece), wide, 4096);
        DWORD written = 0;
        for (int at = 0; at < n; at += static_cast<int>(written))
            if (!WriteConsoleW(console, wide + at, static_cast<DWORD>(n - at), &written, nullptr) || written == 0)
                return;
        bytes += piece;
        size -= piece;
    }
}

DWORD WINAPI write_to_console(void*)
{
    char buffer[8192];
    std::size_t held = 0;  // the start of a character cut short by the last read
    for (bool ended = false; !ended;) {
        DWORD got = 0;
        ended = !ReadFile(pipe_out, buffer + held, static_cast<DWORD>(sizeof buffer - held), &got, nullptr) || got == 0;
        std::string_view bytes(buffer, held + got);
        while (!bytes.empty()) {
            const console_run run = first_console_run(bytes, !ended);
            if (run.size == 0)
                break;
            (run.text ? write_text_to_console : write_bytes_to_console)(bytes.data(), run.size);
            bytes.remove_prefix(run.size);
        }
        std::memmove(buffer, bytes.data(), bytes.size());
        held = bytes.size();
    }
    return 0;
}

// The pipe's writing ends close once the streams are flushed, and the writer
// writes the rest before the process goes.
void finish_console_output()
{
    std::fflush(stdout);
    std::fflush(stderr);
    _close(2);
    if (output_routed)
        _close(1);
    WaitForSingleObject(writer, INFINITE);
}

bool is_console(HANDLE h)
{
    DWORD mode = 0;
    return h != INVALID_HANDLE_VALUE && h != nullptr && GetConsoleMode(h, &mode) != 0;
}

}  // namespace

console_run first_console_run(std::string_view bytes, bool more_follow)
{
    console_run run{0, false};
    while (run.size < bytes.size()) {
        const long length = character_length(bytes.substr(run.size));
        if (length == INCOMPLETE && more_follow)
            break;  // told when the rest has come
        const bool text = length > 0;
        if (run.size == 0)
            run.text = text;
        else if (text != run.text)
            break;
        run.size += text ? static_cast<std::size_t>(length) : 1;
    }
    return run;
}

void write_console_as_text()
{
    const auto error_handle = reinterpret_cast<HANDLE>(_get_osfhandle(2));
    if (!is_console(error_handle))
        return;
    const bool same_output = is_console(reinterpret_cast<HANDLE>(_get_osfhandle(1)));
    const int kept = _dup(2);  // the console, once fd 2 is the pipe
    HANDLE pipe_in = INVALID_HANDLE_VALUE;
    if (kept < 0 || !CreatePipe(&pipe_out, &pipe_in, nullptr, 0)) {
        if (kept >= 0)
            _close(kept);
        return;
    }
    console = reinterpret_cast<HANDLE>(_get_osfhandle(kept));
    const int fd = _open_osfhandle(reinterpret_cast<intptr_t>(pipe_in), _O_BINARY | _O_WRONLY);
    writer = fd >= 0 ? CreateThread(nullptr, 0, write_to_console, nullptr, 0, nullptr) : nullptr;
    if (writer == nullptr || _dup2(fd, 2) != 0 || (same_output && _dup2(fd, 1) != 0)) {
        // nothing goes through the pipe yet: the streams stay where they were
        if (writer != nullptr)
            TerminateThread(writer, 0);
        _dup2(kept, 2);
        if (fd >= 0)
            _close(fd);
        else
            CloseHandle(pipe_in);
        CloseHandle(pipe_out);
        _close(kept);
        return;
    }
    _close(fd);
    output_routed = same_output;
    std::atexit(finish_console_output);
}
