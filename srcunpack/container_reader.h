// The record stream, from the input stream or from a span of the image, and
// the text it prints.
#pragma once

#include "unpack_run_state.h"

#include "media.h"

#include <cstdint>
#include <span>

namespace srcunpack {

void open_input(const run_state& run, const char* path);
void open_stream(run_state& run, const stream_layout& layout);
void read_records_from(run_state& run, std::span<const std::uint8_t> records, bool cut_short);
void print_records(run_state& run);  // as far as the announced length, then what ends a run that printed them all
void check_text_output(const run_state& run);
[[noreturn]] void fail_premature_end(run_state& run);

}  // namespace srcunpack
