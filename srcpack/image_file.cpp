#include "image_file.h"

#include "srcpack.h"

#include "fail.h"
#include "system.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace srcpack {

namespace {

whole_file image_file;  // whether IMAGE is there, and the mode and owner the new image keeps

}  // namespace

image_bytes read_image_file(const char* path, std::size_t max_size, std::size_t least, std::size_t room,
                            const char* unfit)
{
    const whole_file file = read_whole_file(path, max_size);
    image_file = file;
    switch (file.outcome) {
    case whole_file::MISSING:
    case whole_file::READ: break;
    case whole_file::DANGLING_LINK: fail("%s: %s: a symbolic link to nothing\n", progname, path);
    case whole_file::FAILED: fail("%s: can't read %s: %s\n", progname, path, error_text(file.error));
    case whole_file::UNFIT: fail("%s: %s: %s\n", progname, path, unfit);
    case whole_file::NO_MEMORY: fail("%s: %s: no memory for the image\n", progname, path);
    }
    if (file.outcome == whole_file::READ) {
        // a new file in its place would part the other names from the disk
        if (file.links > 1)
            fail("%s: %s: has %u links: replacing it would part it from the others\n", progname, path, file.links);
        // root may write any file, but a mode without write bits says that no one should
        if ((file.mode & 0222u) == 0)
            fail("%s: %s: the image is read-only\n", progname, path);
    }
    const bool missing = file.outcome == whole_file::MISSING;
    const std::size_t size = missing ? 0 : file.size;
    const std::size_t capacity = std::max(size + room, least);
    auto* bytes = static_cast<std::uint8_t*>(std::realloc(file.bytes, capacity + 1));
    if (bytes == nullptr)
        fail("%s: %s: no memory for the image\n", progname, path);
    std::memset(bytes + size, 0, capacity + 1 - size);
    return {bytes, size, capacity, missing};
}

void lock_image(const char* path)
{
    if (const int error = lock_replacement(path); error != 0)
        fail("%s: %s: can't lock: %s\n", progname, path, error_text(error));
}

void put_image_in_place(const char* path, const std::uint8_t* bytes, std::size_t size)
{
    const replacement done = replace_file(path, image_file, bytes, size);
    if (done.outcome == replace_outcome::INTERRUPTED)
        fail("%s: %s: left as it was: interrupted\n", progname, path);
    if (done.outcome == replace_outcome::FAILED)
        fail("%s: can't write %s: %s\n", progname, path, error_text(done.error));
    release_replacement_lock();
}

}  // namespace srcpack
