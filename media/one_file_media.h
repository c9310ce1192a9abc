// The one file of a +3 DOS or XZX file, as a list of one, so that the forms
// that list and name files treat every medium alike.
#pragma once

#include "kinds.h"
#include "medium_files.h"

#include <cstdint>
#include <span>

// The kind is KIND_PLUS3 or KIND_XZX; the file's record span points into the bytes.
void read_one_file(std::span<const std::uint8_t> bytes, container_kind kind, medium_files& list);
