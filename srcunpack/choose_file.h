// One medium printed: its plain container's stream as it comes, or the file
// chosen; and the list of its files.
#pragma once

#include "medium_input.h"
#include "unpack_run_state.h"

#include "media.h"
#include "medium_files.h"

#include <cstddef>

namespace srcunpack {

void print_medium(run_state& run, const medium& m);
void list_files(run_state& run, const medium& m, run_taker each);
bool list_each(run_state& run, const medium_file& file, std::size_t place);
void defer_checksum_warning(run_state& run, std::size_t place, const char* shown_name);  // printed after the text
// The file's mended stretches, else its failed checksum, printed after the text: whether either is.
void tell_note(const run_state& run, const medium& m, std::size_t place, const medium_file& file, const char* shown_name);
bool defer_damage_warning(run_state& run, const medium& m, std::size_t place, const medium_file& file,
                          const char* shown_name);
void report_deferred(run_state& run);  // the warnings so far, at once
int finish_chosen_file(run_state& run);   // the warnings and the walk's fault after the text: the exit status

}  // namespace srcunpack
