// -a with -z80: the TAP file srcpack writes, as a file of an existing TAP tape.
// The tape is read and checked before standard input is; the new file is
// written in memory by the -z80 writer, and the tape then replaces TAPE whole
// with it added at the end, or in the place of the GENS source file of the same
// tape name, or TAPE stays exactly as it was.
#pragma once

#include <cstddef>

namespace srcpack {

// Refuses a TAPE that is not a well-formed TAP file, or that a replace would
// spoil; nothing is written yet. A missing TAPE is a tape of no files.
void open_tape_image(const char* tape_path);

// The -z80 writer's output then goes to memory.
void create_tape_output();

// After the TAP file of this record stream length is finished and closed:
// puts it on the tape and the tape in TAPE's place.
void finish_tape_image(std::size_t length);

}  // namespace srcpack
