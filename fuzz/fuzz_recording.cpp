// The recordings' decoders on the fuzzer's bytes: as a WAV read from a stream,
// as a CSW held in memory, and as 8-bit samples straight into the edge finder
// and pulse decoder. Any bytes end in blocks or a fault, never a crash, and
// what is decoded is walked as srcunpack walks it.
#include "medium_files.h"
#include "pulse_decoder.h"
#include "recording_reader.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace {

void walk(decoded_recording& r)
{
    medium_files list{};
    read_decoded_files({r.blocks, r.size}, list);
    release_medium_files(list);
    release_decoded_recording(r);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (std::FILE* in = fmemopen(const_cast<std::uint8_t*>(data), size, "rb")) {
        decoded_recording r = read_wav(in, {});
        std::fclose(in);
        walk(r);
    }
    decoded_recording csw = decode_csw({data, size});
    walk(csw);

    edge_finder e;
    start_edge_finder(e, 8000);
    float samples[256];
    for (std::size_t at = 0; at < size; at += std::size(samples)) {
        std::size_t n = 0;
        for (; n < std::size(samples) && at + n < size; ++n)
            samples[n] = static_cast<float>(data[at + n] - 128) / 128.0f;
        take_samples(e, samples, n, 1);
    }
    end_samples(e);
    release_decoded_blocks(e.pulses.out);
    return 0;
}
