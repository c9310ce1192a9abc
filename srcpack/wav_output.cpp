// The WAV of the TAP file, written through the output file's checks.
#include "wav_output.h"

#include "container_writer.h"

#include "byte_io.h"
#include "bytes.h"
#include "containers.h"
#include "kinds.h"
#include "tape_layouts.h"
#include "tape_wav.h"

namespace srcpack {

namespace {

// The TAP file: both headers, at most 65533 record bytes and the data checksum.
std::uint8_t tap_file[tap::FIRST_RECORD_AT + info_of(KIND_TAP).max_data_length + 1];

void write_to_output(void*, std::span<const std::uint8_t> bytes)
{
    write_bytes(output_file, bytes.data(), bytes.size());
    check_output();
}

// The TAP file as finish_tap left it: each block behind its length word.
void write_wav_of_tap(std::span<const std::uint8_t> tap)
{
    const std::size_t data_block_at = tap::DATA_BLOCK_LENGTH_AT + tap_block::LENGTH_SIZE;
    const tape_block blocks[] = {
        tap.subspan(tap::HEADER_FLAG_AT, tap::HEADER_BLOCK_LENGTH),
        tap.subspan(data_block_at, load_word(tap.subspan(tap::DATA_BLOCK_LENGTH_AT))),
    };
    write_tape_wav(blocks, {write_to_output, nullptr});
}

}  // namespace

void gather_wav_output() { gather_output_in(tap_file, write_wav_of_tap); }

}  // namespace srcpack
