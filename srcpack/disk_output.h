// -dsk IMAGE NAME: the +3 DOS file srcpack writes, as file NAME of a +3 disk image.
// The image is read (or a new one made) before standard input is; the +3 DOS file
// is written in memory by the -p3 writer, added to the image there, and the image
// then replaces IMAGE whole, or IMAGE stays exactly as it was.
#pragma once

#include <cstddef>

namespace srcpack {

// Refuses a bad NAME, and an IMAGE that is no disk image whose directory this
// reader knows and trusts; nothing is written yet.
void open_disk_image(const char* image_path, const char* name);

// The -p3 writer's output then goes to memory.
void create_disk_output();

// After the +3 DOS file of this record stream length is finished and closed:
// adds it to the image and puts the image in IMAGE's place.
void finish_disk_image(std::size_t length);

}  // namespace srcpack
