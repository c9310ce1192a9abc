// -wav: the TAP file srcpack writes, as the sound a Spectrum loads. The -z80
// writer writes the TAP file in memory; once it is finished, close_output
// writes its two blocks as a WAV, in one pass, to FILE opened as any plain
// container's.
#pragma once

namespace srcpack {

// After create_output: the -z80 writer's output goes to memory.
void gather_wav_output();

}  // namespace srcpack
