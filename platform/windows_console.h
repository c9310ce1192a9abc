// Standard error on a Windows console: the text that is UTF-8 is written as
// the characters it stands for, at any code page the console has; bytes that
// are no UTF-8 (GENS's own 0x80-0xFF) go to the console as they are, as they
// would without it.
#pragma once

#ifdef _WIN32

#include <cstddef>
#include <string_view>

// The first run of bytes that are all valid UTF-8 (text) or all not. A
// character that the end of bytes cuts short is left for the next call while
// more bytes may follow (a run of size 0 when it comes first); at the end of
// the output it is bytes that are no UTF-8.
struct console_run {
    std::size_t size;
    bool text;
};
console_run first_console_run(std::string_view bytes, bool more_follow);

// When standard error is a console, what the program writes there (and to
// standard output where that is the same console, so that the two keep their
// order) goes through a pipe to a thread of its own that writes it so; it is
// all written before the process ends by exit. Called once, at the start.
void write_console_as_text();

#endif
