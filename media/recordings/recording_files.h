// What a file decoded from a recording holds besides a tape file's fields:
// the recordings' detail of a medium_file (put_detail, detail_of), written as
// the decoded blocks are walked as a tape's.
#pragma once

#include "medium_fault.h"
#include "medium_files.h"

#include <cstdint>

struct recording_file_detail {
    bool in_recording;                // decoded from a recording of the tape's sound; else none of the rest
    bool joined_copies;               // its data made whole from the two copies of a file saved twice
    std::uint16_t damaged_stretches;  // stretches of its data lost in the recording
    std::uint32_t recorded_at_ms;     // where its first block's pilot tone starts
};

inline recording_file_detail recording_detail_of(const medium_file& file) { return detail_of<recording_file_detail>(file); }

// The stretches of a file's data mended, told in place of its checksum's
// warning; none found where nothing was lost.
medium_fault damage_of_recorded_file(const medium_file& file);
// What is told of a file that reads whole all the same (its data made whole
// from two copies); none found for any other.
medium_fault note_of_recorded_file(const medium_file& file);
