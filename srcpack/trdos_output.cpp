#include "trdos_output.h"

#include "srcpack.h"

#include "fail.h"
#include "image_replace.h"
#include "kinds.h"
#include "medium_files.h"
#include "shown_bytes.h"
#include "system.h"
#include "trdos_writer.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace srcpack {

namespace {

static_assert(TRD_KIND.max_data_length == trd::MAX_FILE_LENGTH && SCL_KIND.max_data_length == trd::MAX_FILE_LENGTH);

bool to_archive;         // an .scl archive, not a disk image
const char* image_path;  // as typed, for the messages
whole_file image_file;   // whether IMAGE is there, and the mode and owner the new image keeps
std::uint8_t* image;     // malloc'd: the image, then room for what a write adds, zeros
std::size_t image_size;  // 0 while there is no IMAGE yet
std::size_t image_capacity;
trdos_name file_name;
std::uint8_t trdos_file[trd::MAX_FILE_LENGTH];  // the record stream, as the -trd writer gathers it

void open_image(const char* path, const char* name);
void read_trdos_image();
bool read_image_bytes(std::size_t max_size, std::size_t least, std::size_t room, const char* unfit);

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
    read_trdos_image();
    const std::span<std::uint8_t> room(image, image_capacity);
    const std::span<const std::uint8_t> data(trdos_file, length);
    const trdos_write done = to_archive ? write_scl_file(room, image_size, file_name, data)
                                        : write_trd_file(room, image_size, file_name, data);
    if (done.refusal.found())
        fail("%s: %s: %s\n", progname, shown_typed(image_path), done.refusal.text);
    put_image_in_place(image_path, image_file, image, done.size);
    release_replacement_lock();
}

namespace {

// The lock is held only while the image is read, as for -dsk (disk_output.cpp).
void open_image(const char* path, const char* name)
{
    image_path = path;
    if (const medium_fault problem = parse_trdos_name(name, file_name); problem.found())
        fail("%s: %s: can't name a file %s on the disk: %s\n", progname, shown_typed(path), shown_typed(name),
             problem.text);
    lock_replacement(path);
    read_trdos_image();
    release_replacement_lock();
}

// Every refusal of the image as it is now.
void read_trdos_image()
{
    medium_fault problem;
    if (to_archive) {
        if (!read_image_bytes(MEDIUM_LIMIT, 0, SCL_WRITE_ROOM, "not an .scl archive"))
            problem = check_scl_write({image, image_size});
    } else {
        if (read_image_bytes(trd::IMAGE_SIZE, trd::IMAGE_SIZE, 0, "not a TR-DOS disk image")) {
            image_size = trd::IMAGE_SIZE;
            make_trd_image(std::span<std::uint8_t, trd::IMAGE_SIZE>(image, trd::IMAGE_SIZE));
        }
        problem = check_trd_write({image, image_size});
    }
    if (problem.found())
        fail("%s: %s: %s\n", progname, shown_typed(image_path), problem.text);
}

// IMAGE read into a buffer of its size and room bytes more, and at least
// least, zeros after it; true when there is no IMAGE yet, to be made new.
bool read_image_bytes(std::size_t max_size, std::size_t least, std::size_t room, const char* unfit)
{
    std::free(image);
    image_file = read_image(image_path, max_size);
    if (image_file.outcome == whole_file::UNFIT)
        fail("%s: %s: %s\n", progname, shown_typed(image_path), unfit);
    image_size = image_file.outcome == whole_file::READ ? image_file.size : 0;
    image_capacity = std::max(image_size + room, least);
    image = static_cast<std::uint8_t*>(std::realloc(image_file.bytes, image_capacity + 1));
    image_file.bytes = nullptr;  // now the image's
    if (image == nullptr)
        fail("%s: %s: no memory for the image\n", progname, shown_typed(image_path));
    std::memset(image + image_size, 0, image_capacity + 1 - image_size);
    return image_file.outcome == whole_file::MISSING;
}

}  // namespace
}  // namespace srcpack
