// A file that holds other files and that srcpack changes (a +3 disk image with
// -dsk, a TAP file with -a): read whole, changed in memory, and put in place by
// replace_file, so that its path names either the old file or the new one.
// What every such file needs is here; what the bytes must be is its writer's.
#pragma once

#include "system.h"

#include <cstddef>
#include <cstdint>

namespace srcpack {

// Until release_replacement_lock, no other run reads the image, changes or
// replaces it; a lock that cannot be had ends the run.
void lock_image(const char* path);

// The image at path, at most max_size bytes: READ, MISSING (to be made new),
// or UNFIT (no regular file, or longer), which the caller refuses in its own
// words. Ends the run for an image that a replace would spoil (a link to
// nothing, other hard links, no write bit) or that cannot be read.
whole_file read_image(const char* path, std::size_t max_size);

// The new image replaces the one at path (old, as read_image found it) whole,
// or that one stays as it was and the run ends.
void put_image_in_place(const char* path, const whole_file& old, const std::uint8_t* bytes, std::size_t size);

}  // namespace srcpack
