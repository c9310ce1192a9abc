// The disk image as srcpack changes it: read whole, changed in memory, and put in
// place by a rename, so that IMAGE is either the old image or the new one.
#include "disk_output.h"

#include "srcpack.h"

#include "containers.h"
#include "fail.h"
#include "plus3_directory.h"
#include "system.h"

#include <cstdlib>
#include <cstring>

namespace srcpack {

namespace {

// The largest image the disk information block can describe: 204 tracks of 255 × 256 bytes.
constexpr std::size_t MAX_IMAGE_SIZE = dsk::INFO_SIZE + dsk::MAX_TRACKS * 255 * dsk::TRACK_SIZE_UNIT;

const char* image_path;  // as typed, for the messages
std::uint8_t* image_bytes;  // the image, malloc'd, changed in place
std::size_t image_size;
bool image_exists;
unsigned image_mode;  // of the old image, which the new one keeps
dsk_image image;
plus3_directory directory;
plus3_name file_name;

// The +3 DOS file, written here by the -p3 writer: a header and at most 65407 record bytes.
std::uint8_t plus3_file[0x10000];

void read_image_file();
void put_image_in_place();

}  // namespace

void open_disk_image(const char* path, const char* name)
{
    image_path = path;
    if (const disk_problem problem = parse_plus3_name(name, file_name); problem.found())
        fail("%s: %s: can't name a file %s on the disk: %s\n", progname, path, name, problem.text);
    read_image_file();
    disk_problem problem = read_dsk_image({image_bytes, image_size}, image);
    if (!problem.found())
        problem = read_plus3_directory(image, directory);
    if (!problem.found())
        problem = check_plus3_write(directory, file_name);
    if (problem.found())
        fail("%s: %s: %s\n", progname, path, problem.text);
}

void create_disk_output() { create_memory_output(plus3_file); }

void finish_disk_image(std::size_t length)
{
    const std::span<const std::uint8_t> file(plus3_file, plus3::HEADER_SIZE + length);
    if (const disk_problem problem = write_plus3_file({image_bytes, image_size}, directory, file_name, file);
        problem.found())
        fail("%s: %s: %s\n", progname, image_path, problem.text);
    put_image_in_place();
}

namespace {

// A missing IMAGE is a new, formatted image; any other that cannot be read ends the run.
void read_image_file()
{
    const whole_file file = read_whole_file(image_path, MAX_IMAGE_SIZE);
    switch (file.outcome) {
    case whole_file::MISSING:
        image_size = plus3_format::IMAGE_SIZE;
        image_bytes = static_cast<std::uint8_t*>(std::malloc(image_size));
        if (image_bytes == nullptr)
            fail("%s: %s: no memory for the image\n", progname, image_path);
        make_plus3_image(std::span<std::uint8_t, plus3_format::IMAGE_SIZE>(image_bytes, image_size));
        image_mode = file.mode;
        return;
    case whole_file::FAILED: fail("%s: can't read %s: %s\n", progname, image_path, std::strerror(file.error));
    case whole_file::UNFIT: fail("%s: %s: not a disk image\n", progname, image_path);
    case whole_file::NO_MEMORY: fail("%s: %s: no memory for the image\n", progname, image_path);
    case whole_file::READ: break;
    }
    image_exists = true;
    image_mode = file.mode;
    image_size = file.size;
    image_bytes = file.bytes;
}

// The new image replaces IMAGE whole, or IMAGE stays as it was.
void put_image_in_place()
{
    const replacement done = replace_file(image_path, image_exists, image_bytes, image_size, image_mode);
    if (done.outcome == replace_outcome::INTERRUPTED)
        fail("%s: %s: left as it was: interrupted\n", progname, image_path);
    if (done.outcome == replace_outcome::FAILED)
        fail("%s: can't write %s: %s\n", progname, image_path, std::strerror(done.error));
}

}  // namespace
}  // namespace srcpack
