// The few calls to the operating system that differ from one system to the
// next, kept here so that the rest of the code is plain C++ and stdio.
#pragma once

#include <cstdio>

// Descriptors 0, 1 and 2 that are closed at start get a placeholder that
// reads and writes nothing (each call fails with EBADF, as on a closed one),
// so that no file opened later takes their place and receives a standard
// stream's bytes. Called once per process, before anything is opened.
void guard_standard_descriptors();

// A file-size limit then makes a write fail with EFBIG instead of killing the
// process, so the failure is reported.
void ignore_file_size_signal();

// Whether path names a FIFO (a pipe among them): a file that cannot be seeked
// in, and whose opening for writing waits for a reader.
bool is_fifo(const char* path);

// Whether path, through any link, names the regular file open on descriptor
// fd. A placeholder of guard_standard_descriptors is never a regular file.
bool is_open_as(const char* path, int fd);
bool is_open_as(std::FILE* file, int fd);

inline constexpr int STANDARD_INPUT = 0;
inline constexpr int STANDARD_OUTPUT = 1;
inline constexpr int STANDARD_ERROR = 2;
