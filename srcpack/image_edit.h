// A file that holds other files and that srcpack adds its file to (a +3 disk
// image with -dsk, a TR-DOS disk image with -trd, an .scl archive with -scl, a
// TAP file with -a): read whole and checked before standard input is, so that
// a refusal comes at once; read and checked again under the lock once the file
// is written, since another run may have replaced it meanwhile; changed in
// memory; and put in place by replace_file, so that its path names either the
// old image or the new one. One edit for every kind: a kind is a row.
#pragma once

#include "plus3_directory.h"
#include "system.h"
#include "trdos_writer.h"
#include "tap_writer.h"

#include <cstddef>
#include <cstdint>
#include <span>

namespace srcpack {

struct image_kind;
struct plus3_disk_read;

// An edit under way: plain data, its image malloc'd until release_image.
struct image_edit {
    const image_kind* kind;  // null: no image is edited
    const char* path;        // as typed, for the messages
    whole_file file;         // whether the image is there, and the mode and owner the new image keeps
    std::uint8_t* bytes;     // the image, then room for what the add makes of it, zeros
    std::size_t size;        // 0 while there is no image yet
    std::size_t capacity;
    // what each kind's check leaves for its add
    plus3_name plus3_file_name;
    trdos_name trdos_file_name;
    plus3_disk_read* disk;   // -dsk, malloc'd: the image's tracks and directory, kept apart for their size
    bool replaces;           // -a: a file of the new file's name is on the tape
    tap_blocks replaced;     // ... in these blocks
};

// The kinds, each the row of one image.
extern const image_kind PLUS3_DISK_IMAGE;
extern const image_kind TRD_IMAGE;
extern const image_kind SCL_ARCHIVE;
extern const image_kind TAP_IMAGE;

// The name of the file its messages say does not fit (+3 DOS, TR-DOS, TAP).
const char* file_name_of(const image_kind& kind);

// Refuses a bad NAME (null where the kind takes none), and an image that is
// not of its kind, damaged, or that a replace would spoil; nothing is written
// yet. A missing image is a blank one of its kind.
void open_image(image_edit& edit, const image_kind& kind, const char* path, const char* name);

// The file, as the writer left it, added to the image as it is now, and the
// image put in place whole; or the image stays as it was and the run ends.
void add_to_image(image_edit& edit, std::span<const std::uint8_t> file);

void release_image(image_edit& edit);

}  // namespace srcpack
