// The refusals and the replace that every image srcpack changes shares, in the
// words of the messages the man page lists.
#include "image_replace.h"

#include "srcpack.h"

#include "fail.h"
#include "shown_bytes.h"

namespace srcpack {

void lock_image(const char* path)
{
    if (const int error = lock_replacement(path); error != 0)
        fail("%s: %s: can't lock: %s\n", progname, shown_typed(path), error_text(error));
}

whole_file read_image(const char* path, std::size_t max_size)
{
    const whole_file file = read_whole_file(path, max_size);
    switch (file.outcome) {
    case whole_file::MISSING:
    case whole_file::UNFIT: return file;
    case whole_file::DANGLING_LINK: fail("%s: %s: a symbolic link to nothing\n", progname, shown_typed(path));
    case whole_file::FAILED: fail("%s: can't read %s: %s\n", progname, shown_typed(path), error_text(file.error));
    case whole_file::NO_MEMORY: fail("%s: %s: no memory for the image\n", progname, shown_typed(path));
    case whole_file::READ: break;
    }
    // a new file in its place would part the other names from the image
    if (file.links > 1)
        fail("%s: %s: has %u links: replacing it would part it from the others\n", progname, shown_typed(path),
             file.links);
    // root may write any file, but a mode without write bits says that no one should
    if ((file.mode & 0222u) == 0)
        fail("%s: %s: the image is read-only\n", progname, shown_typed(path));
    return file;
}

void put_image_in_place(const char* path, const whole_file& old, const std::uint8_t* bytes, std::size_t size)
{
    const replacement done = replace_file(path, old, bytes, size);
    if (done.outcome == replace_outcome::INTERRUPTED)
        fail("%s: %s: left as it was: interrupted\n", progname, shown_typed(path));
    if (done.outcome == replace_outcome::FAILED)
        fail("%s: can't write %s: %s\n", progname, shown_typed(path), error_text(done.error));
}

}  // namespace srcpack
