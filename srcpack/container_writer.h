// The output file: each container's header first, its lengths and checksums
// last, around the record stream the line encoder appends.
#pragma once

#include "trdos_writer.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <span>

namespace srcpack {

extern std::FILE* output_file;  // null once closed, so that nothing closes it twice

// The output, written to a temporary file beside path that close_output puts
// in its place (or, where none can serve, to path itself, as it goes).
void create_output(const char* path);
bool output_keeps_file();       // path stays as it was until close_output
bool output_replaces_a_file();  // ... and a file is there now
void abandon_output();          // the temporary file goes: path as it was
// Or the same writer with a buffer for its file, for a file bound for an
// image; what it wrote stays there after close_output.
void create_memory_output();
std::span<const std::uint8_t> output_in_memory();
// Once the file is open: the writer writes to buffer instead, and close_output
// has render write the file from what it wrote.
void gather_output_in(std::span<std::uint8_t> buffer, void (*render)(std::span<const std::uint8_t> written));

void append_to_stream(std::span<const std::uint8_t> bytes);
void flush_stream();

// Each header is written and flushed at once; false when that failed, the
// output then closed.
bool write_plus3_header();
bool write_tap_header(const char* name);  // name: the tape name's bytes, the first 10
bool write_xzx_header(const char* name);
bool write_hobeta_header();
// FILE's own name, or the one given (-n, else null), as the Hobeta file's.
void name_hobeta_file(const char* path, const char* given, trdos_name& name);

void finish_plus3(std::size_t length);
void finish_tap(std::size_t length);
void finish_xzx(std::size_t length);
void finish_hobeta(std::size_t length, const trdos_name& name);
void check_output();
void close_output();

}  // namespace srcpack
