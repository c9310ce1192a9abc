// The +3 disk image as srcpack changes it, through the replace every image
// takes (image_file.h): its format and directory checked before standard input
// and again under the lock, the +3 DOS file added in memory.
#include "disk_output.h"

#include "srcpack.h"

#include "containers.h"
#include "fail.h"
#include "image_file.h"
#include "plus3_directory.h"
#include "system.h"

#include <cstdlib>

namespace srcpack {

namespace {

// The largest image the disk information block can describe: 204 tracks of 255 × 256 bytes.
constexpr std::size_t MAX_IMAGE_SIZE = dsk::INFO_SIZE + dsk::MAX_TRACKS * 255 * dsk::TRACK_SIZE_UNIT;

const char* image_path;  // as typed, for the messages
image_bytes image_read;  // the image, changed in place
dsk_image image;
plus3_directory directory;
plus3_name file_name;

// The +3 DOS file, written here by the -p3 writer: a header and at most 65407 record bytes.
std::uint8_t plus3_file[0x10000];

void read_disk_image();

}  // namespace

void open_disk_image(const char* path, const char* name)
{
    image_path = path;
    if (const medium_fault problem = parse_plus3_name(name, file_name); problem.found())
        fail("%s: %s: can't name a file %s on the disk: %s\n", progname, path, name, problem.text);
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
    std::free(image_read.bytes);
    read_disk_image();
    const std::span<const std::uint8_t> file(plus3_file, plus3::HEADER_SIZE + length);
    if (const medium_fault problem = write_plus3_file({image_read.bytes, image_read.size}, directory, file_name, file);
        problem.found())
        fail("%s: %s: %s\n", progname, image_path, problem.text);
    put_image_in_place(image_path, image_read.bytes, image_read.size);
}

namespace {

// Every refusal of the image as it is now: its file, its format, its directory.
// A missing IMAGE is a new, formatted image.
void read_disk_image()
{
    image_read = read_image_file(image_path, MAX_IMAGE_SIZE, plus3_format::IMAGE_SIZE, 0, "not a disk image");
    if (image_read.missing) {
        image_read.size = plus3_format::IMAGE_SIZE;
        make_plus3_image(std::span<std::uint8_t, plus3_format::IMAGE_SIZE>(image_read.bytes, image_read.size));
    }
    medium_fault problem = read_dsk_image({image_read.bytes, image_read.size}, image);
    if (!problem.found())
        problem = read_plus3_directory(image, directory);
    if (!problem.found())
        problem = check_plus3_write(directory, file_name);
    if (problem.found())
        fail("%s: %s: %s\n", progname, image_path, problem.text);
}

}  // namespace
}  // namespace srcpack
