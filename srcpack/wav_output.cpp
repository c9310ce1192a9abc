// The WAV of the TAP file, written through the output file's checks.
#include "wav_output.h"

#include "srcpack.h"

#include "byte_io.h"
#include "containers.h"
#include "tape_layouts.h"
#include "tape_wav.h"

namespace srcpack {

namespace {

// The TAP file: both headers, at most 65533 record bytes and the data checksum.
std::uint8_t tap_file[tap::FIRST_RECORD_AT + info_of(KIND_TAP).max_data_length + 1];

class output_sink final : public wav_sink {
public:
    void write(std::span<const std::uint8_t> bytes) override
    {
        write_bytes(output_file, bytes.data(), bytes.size());
        check_output();
    }
};

}  // namespace

void gather_wav_output() { gather_output_in(tap_file); }

void finish_wav(std::size_t length)
{
    end_gathering();
    // each block behind its length word in the TAP file
    const std::size_t data_block_at = tap::DATA_BLOCK_LENGTH_AT + tap_block::LENGTH_SIZE;
    const tape_block blocks[] = {
        tape_block(tap_file + tap::HEADER_FLAG_AT, tap::HEADER_BLOCK_LENGTH),
        tape_block(tap_file + data_block_at, length + tap::DATA_BLOCK_EXTRA),
    };
    output_sink sink;
    write_tape_wav(blocks, sink);
}

}  // namespace srcpack
