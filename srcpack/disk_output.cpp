// The disk image as srcpack changes it: read whole, changed in memory, and put in
// place by a rename, so that IMAGE is either the old image or the new one. It is
// read and checked before standard input, so that a refusal comes at once, and
// again under the lock, since another run may have replaced it meanwhile.
#include "disk_output.h"

#include "srcpack.h"

#include "containers.h"
#include "fail.h"
#include "image_replace.h"
#include "plus3_directory.h"
#include "shown_bytes.h"

#include <cstdlib>
#include <cstring>

namespace srcpack {

namespace {

// The largest image the disk information block can describe: 204 tracks of 255 × 256 bytes.
constexpr std::size_t MAX_IMAGE_SIZE = dsk::INFO_SIZE + dsk::MAX_TRACKS * 255 * dsk::TRACK_SIZE_UNIT;

const char* image_path;  // as typed, for the messages
std::uint8_t* image_bytes;  // the image, malloc'd, changed in place
std::size_t image_size;
whole_file image_file;  // whether IMAGE is there, and the mode and owner the new image keeps
dsk_image image;
plus3_directory directory;
plus3_name file_name;

// The +3 DOS file, written here by the -p3 writer: a header and at most 65407 record bytes.
std::uint8_t plus3_file[0x10000];

void read_disk_image();
void read_image_file();

}  // namespace

void open_disk_image(const char* path, const char* name)
{
    image_path = path;
    if (const medium_fault problem = parse_plus3_name(name, file_name); problem.found())
        fail("%s: %s: can't name a file %s on the disk: %s\n", progname, shown_typed(path), shown_typed(name),
             problem.text);
    // Held only while the image is read: on Windows a file open for reading
    // cannot be replaced, so another run's move would fail meanwhile. A lock
    // that cannot be had is reported once the input is read, and an image
    // that cannot be read (in a folder that is not there) here.
    lock_replacement(path);
    read_disk_image();
    release_replacement_lock();
}

void create_disk_output() { create_memory_output(plus3_file); }

void finish_disk_image(std::size_t length)
{
    // Another run may have replaced the image since: the one there now is changed.
    lock_image(image_path);
    std::free(image_bytes);
    read_disk_image();
    const std::span<const std::uint8_t> file(plus3_file, plus3::HEADER_SIZE + length);
    if (const medium_fault problem = write_plus3_file({image_bytes, image_size}, directory, file_name, file);
        problem.found())
        fail("%s: %s: %s\n", progname, shown_typed(image_path), problem.text);
    put_image_in_place(image_path, image_file, image_bytes, image_size);
    release_replacement_lock();
}

namespace {

// Every refusal of the image as it is now: its file, its format, its directory.
void read_disk_image()
{
    read_image_file();
    medium_fault problem = read_dsk_image({image_bytes, image_size}, image);
    if (!problem.found())
        problem = read_plus3_directory(image, directory);
    if (!problem.found())
        problem = check_plus3_write(directory, file_name);
    if (problem.found())
        fail("%s: %s: %s\n", progname, shown_typed(image_path), problem.text);
}

// A missing IMAGE is a new, formatted image.
void read_image_file()
{
    image_file = read_image(image_path, MAX_IMAGE_SIZE);
    if (image_file.outcome == whole_file::UNFIT)
        fail("%s: %s: not a disk image\n", progname, shown_typed(image_path));
    if (image_file.outcome == whole_file::READ) {
        image_size = image_file.size;
        image_bytes = image_file.bytes;
        return;
    }
    image_size = plus3_format::IMAGE_SIZE;
    image_bytes = static_cast<std::uint8_t*>(std::malloc(image_size));
    if (image_bytes == nullptr)
        fail("%s: %s: no memory for the image\n", progname, shown_typed(image_path));
    make_plus3_image(std::span<std::uint8_t, plus3_format::IMAGE_SIZE>(image_bytes, image_size));
}

}  // namespace
}  // namespace srcpack
