// -trd IMAGE NAME and -scl FILE NAME: the record stream as code file NAME of
// a TR-DOS disk image or an .scl archive, through the replace every image takes
// (image_file.h): read and checked before standard input, the file added in
// memory, the image put in IMAGE's place whole, or IMAGE left as it was.
#pragma once

#include <cstddef>

namespace srcpack {

// Refuse a bad NAME, and an IMAGE that is no TR-DOS disk image (an .scl
// archive) or a damaged one; a missing IMAGE is a blank disk (an empty archive).
void open_trd_image(const char* path, const char* name);
void open_scl_archive(const char* path, const char* name);

// The record stream then goes to memory.
void create_trdos_output();

// After the stream of this length is finished and closed: adds it to the image
// and puts the image in IMAGE's place.
void finish_trdos_image(std::size_t length);

}  // namespace srcpack
