// -wav: the TAP file srcpack writes, as the sound a Spectrum loads. The -z80
// writer writes the TAP file in memory; once it is finished, its two blocks
// are written out as a WAV in one pass, to FILE opened as any plain container.
#pragma once

#include <cstddef>

namespace srcpack {

// After create_output: the -z80 writer's output goes to memory.
void gather_wav_output();

// After finish_tap of this record stream length: the WAV, to the output file.
void finish_wav(std::size_t length);

}  // namespace srcpack
