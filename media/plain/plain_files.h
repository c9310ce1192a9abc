// The one file of a +3 DOS or XZX file, as a list of one, so that the forms
// that list and name files treat every medium alike.
#pragma once

#include "kinds.h"
#include "medium_files.h"

#include <cstdint>
#include <span>

// What a file that starts with the signature holds as well: a +3 DOS header
// whose sum is right; an XZX header of a tape header's type (0-3) whose
// record stream lies within the file.
bool has_plus3_structure(std::span<const std::uint8_t> bytes);
bool has_xzx_structure(std::span<const std::uint8_t> bytes);

// The kind is KIND_PLUS3 or KIND_XZX; the file's record span points into the bytes.
void read_one_file(std::span<const std::uint8_t> bytes, container_kind kind, medium_files& list);
