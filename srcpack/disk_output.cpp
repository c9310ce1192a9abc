// The disk image as srcpack changes it: read whole, changed in memory, and put in
// place by a rename, so that IMAGE is either the old image or the new one. It is
// read and checked before standard input, so that a refusal comes at once, and
// again under the lock, since another run may have replaced it meanwhile.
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
whole_file image_file;  // whether IMAGE is there, and the mode and owner the new image keeps
dsk_image image;
plus3_directory directory;
plus3_name file_name;

// The +3 DOS file, written here by the -p3 writer: a header and at most 65407 record bytes.
std::uint8_t plus3_file[0x10000];

void lock_image();
void read_disk_image();
void read_image_file();
void put_image_in_place();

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
    lock_image();
    std::free(image_bytes);
    read_disk_image();
    const std::span<const std::uint8_t> file(plus3_file, plus3::HEADER_SIZE + length);
    if (const medium_fault problem = write_plus3_file({image_bytes, image_size}, directory, file_name, file);
        problem.found())
        fail("%s: %s: %s\n", progname, image_path, problem.text);
    put_image_in_place();
    release_replacement_lock();
}

namespace {

// Until the lock is released, no other run reads the image, changes or replaces it.
void lock_image()
{
    if (const int error = lock_replacement(image_path); error != 0)
        fail("%s: %s: can't lock: %s\n", progname, image_path, error_text(error));
}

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
        fail("%s: %s: %s\n", progname, image_path, problem.text);
}

// A missing IMAGE is a new, formatted image; any other that cannot be read, or
// that a replace would spoil, ends the run.
void read_image_file()
{
    const whole_file file = read_whole_file(image_path, MAX_IMAGE_SIZE);
    image_file = file;
    switch (file.outcome) {
    case whole_file::MISSING:
        image_size = plus3_format::IMAGE_SIZE;
        image_bytes = static_cast<std::uint8_t*>(std::malloc(image_size));
        if (image_bytes == nullptr)
            fail("%s: %s: no memory for the image\n", progname, image_path);
        make_plus3_image(std::span<std::uint8_t, plus3_format::IMAGE_SIZE>(image_bytes, image_size));
        return;
    case whole_file::DANGLING_LINK: fail("%s: %s: a symbolic link to nothing\n", progname, image_path);
    case whole_file::FAILED: fail("%s: can't read %s: %s\n", progname, image_path, error_text(file.error));
    case whole_file::UNFIT: fail("%s: %s: not a disk image\n", progname, image_path);
    case whole_file::NO_MEMORY: fail("%s: %s: no memory for the image\n", progname, image_path);
    case whole_file::READ: break;
    }
    // a new file in its place would part the other names from the disk
    if (file.links > 1)
        fail("%s: %s: has %u links: replacing it would part it from the others\n", progname, image_path, file.links);
    // root may write any file, but a mode without write bits says that no one should
    if ((file.mode & 0222u) == 0)
        fail("%s: %s: the image is read-only\n", progname, image_path);
    image_size = file.size;
    image_bytes = file.bytes;
}

// The new image replaces IMAGE whole, or IMAGE stays as it was.
void put_image_in_place()
{
    const replacement done = replace_file(image_path, image_file, image_bytes, image_size);
    if (done.outcome == replace_outcome::INTERRUPTED)
        fail("%s: %s: left as it was: interrupted\n", progname, image_path);
    if (done.outcome == replace_outcome::FAILED)
        fail("%s: can't write %s: %s\n", progname, image_path, error_text(done.error));
}

}  // namespace
}  // namespace srcpack
