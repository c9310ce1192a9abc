// What srcunpack is told of a file decoded from a recording, from its detail
// (recording_file_detail, in decoded_tape.h, which the tape walk writes).
#pragma once

#include "decoded_tape.h"
#include "medium_fault.h"
#include "medium_files.h"

// The stretches of a file's data mended, told in place of its checksum's
// warning; none found where nothing was lost.
medium_fault damage_of_recorded_file(const medium_file& file);
// What is told of a file that reads whole all the same (its data made whole
// from two copies); none found for any other.
medium_fault note_of_recorded_file(const medium_file& file);
