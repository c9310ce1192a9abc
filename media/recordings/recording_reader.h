// Recordings of a tape's sound (WAV, CSW) decoded into the blocks they carry.
// A WAV is read as a stream, a buffer at a time, so that its length costs
// nothing but time; a CSW, a few MB for a whole cassette, is read whole.
#pragma once

#include "medium_fault.h"
#include "medium_files.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <span>

// Told now and then how far the decoding is: the recording's time decoded,
// its length (0 where it cannot be told) and the files found so far, with
// the context the caller gave. No show: nothing is told.
struct progress_shower {
    void (*show)(void* context, std::uint32_t done_ms, std::uint32_t total_ms, std::size_t files) = nullptr;
    void* context = nullptr;
};

struct decoded_recording {
    std::uint8_t* blocks;  // malloc'd, in the decoded_block layout (recording_layouts.h)
    std::size_t size;
    bool heard_tone;       // a steady tone was heard: a pilot, of the ROM's speed or another
    medium_fault fault;    // why it can't be read at all; no blocks then
    int read_error;        // the errno of a read that failed, or 0
};

// From the stream's place, which is the start of the file.
decoded_recording read_wav(std::FILE* in, progress_shower show);
decoded_recording read_csw(std::FILE* in, progress_shower show);
// A CSW held in memory.
decoded_recording decode_csw(std::span<const std::uint8_t> bytes);
void release_decoded_recording(decoded_recording& recording);

// The files of the decoded blocks, walked as a tape's.
void read_decoded_files(std::span<const std::uint8_t> blocks, medium_files& list);
