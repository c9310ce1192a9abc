#include "trdos_output.h"

#include "srcpack.h"

#include "fail.h"
#include "image_file.h"
#include "kinds.h"
#include "medium_files.h"
#include "system.h"
#include "trdos_writer.h"

#include <cstdlib>

namespace srcpack {

namespace {

static_assert(TRD_KIND.max_data_length == trd::MAX_FILE_LENGTH && SCL_KIND.max_data_length == trd::MAX_FILE_LENGTH);

bool to_archive;         // an .scl archive, not a disk image
const char* image_path;  // as typed, for the messages
image_bytes image_read;  // the image, changed in place
trdos_name file_name;
std::uint8_t trdos_file[trd::MAX_FILE_LENGTH];  // the record stream, as the -trd writer gathers it

void open_image(const char* path, const char* name);
void read_trdos_image();

}  // namespace

void open_trd_image(const char* path, const char* name)
{
    to_archive = false;
    open_image(path, name);
}

void open_scl_archive(const char* path, const char* name)
{
    to_archive = true;
    open_image(path, name);
}

void create_trdos_output() { create_memory_output(trdos_file); }

void finish_trdos_image(std::size_t length)
{
    // Another run may have replaced the image since: the one there now is changed.
    lock_image(image_path);
    std::free(image_read.bytes);
    read_trdos_image();
    const std::span<std::uint8_t> room(image_read.bytes, image_read.capacity);
    const std::span<const std::uint8_t> data(trdos_file, length);
    const trdos_write done = to_archive ? write_scl_file(room, image_read.size, file_name, data)
                                        : write_trd_file(room, image_read.size, file_name, data);
    if (done.refusal.found())
        fail("%s: %s: %s\n", progname, image_path, done.refusal.text);
    put_image_in_place(image_path, image_read.bytes, done.size);
}

namespace {

// The lock is held only while the image is read, as for -dsk (disk_output.cpp).
void open_image(const char* path, const char* name)
{
    image_path = path;
    if (const medium_fault problem = parse_trdos_name(name, file_name); problem.found())
        fail("%s: %s: can't name a file %s on the disk: %s\n", progname, path, name, problem.text);
    lock_replacement(path);
    read_trdos_image();
    release_replacement_lock();
}

// Every refusal of the image as it is now.
void read_trdos_image()
{
    medium_fault problem;
    if (to_archive) {
        image_read = read_image_file(image_path, MEDIUM_LIMIT, 0, SCL_WRITE_ROOM, "not an .scl archive");
        if (!image_read.missing)
            problem = check_scl_write({image_read.bytes, image_read.size});
    } else {
        image_read = read_image_file(image_path, trd::IMAGE_SIZE, trd::IMAGE_SIZE, 0, "not a TR-DOS disk image");
        if (image_read.missing) {
            image_read.size = trd::IMAGE_SIZE;
            make_trd_image(std::span<std::uint8_t, trd::IMAGE_SIZE>(image_read.bytes, trd::IMAGE_SIZE));
        }
        problem = check_trd_write({image_read.bytes, image_read.size});
    }
    if (problem.found())
        fail("%s: %s: %s\n", progname, image_path, problem.text);
}

}  // namespace
}  // namespace srcpack
