// The disk image as srcpack changes it: read whole, changed in memory, and put in
// place by a rename, so that IMAGE is either the old image or the new one.
#include "disk_output.h"

#include "srcpack.h"

#include "containers.h"
#include "fail.h"
#include "plus3_directory.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <csignal>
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
mode_t image_mode;  // of the old image, which the new one keeps
dsk_image image;
plus3_directory directory;
plus3_name file_name;

// The +3 DOS file, written here by the -p3 writer: a header and at most 65407 record bytes.
std::uint8_t plus3_file[0x10000];

// The path the rename replaces: IMAGE with its links resolved, so that a link stays one.
char real_path[PATH_MAX];
char temp_path[PATH_MAX + 8];

void read_image_file();
void write_temp_file();
void sync_folder();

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
        problem = directory.damage;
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
    write_temp_file();
}

namespace {

// A missing IMAGE is a new, formatted image; any other that cannot be read ends the run.
void read_image_file()
{
    const int fd = open(image_path, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0 && errno == ENOENT) {
        image_size = plus3_format::IMAGE_SIZE;
        image_bytes = static_cast<std::uint8_t*>(std::malloc(image_size));
        if (image_bytes == nullptr)
            fail("%s: %s: no memory for the image\n", progname, image_path);
        make_plus3_image(std::span<std::uint8_t, plus3_format::IMAGE_SIZE>(image_bytes, image_size));
        const mode_t mask = umask(0);
        umask(mask);
        image_mode = 0666 & ~mask;
        return;
    }
    struct stat status {};
    if (fd < 0 || fstat(fd, &status) != 0)
        fail("%s: can't read %s: %s\n", progname, image_path, std::strerror(errno));
    if (!S_ISREG(status.st_mode) || static_cast<std::size_t>(status.st_size) > MAX_IMAGE_SIZE)
        fail("%s: %s: not a disk image\n", progname, image_path);
    image_exists = true;
    image_mode = status.st_mode & 07777;
    image_size = static_cast<std::size_t>(status.st_size);
    image_bytes = static_cast<std::uint8_t*>(std::malloc(image_size + 1));
    if (image_bytes == nullptr)
        fail("%s: %s: no memory for the image\n", progname, image_path);
    for (std::size_t got = 0; got < image_size;) {
        const ssize_t n = read(fd, image_bytes + got, image_size - got);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            fail("%s: can't read %s: %s\n", progname, image_path, std::strerror(errno));
        if (n == 0) {
            image_size = got;  // shorter now than when it was measured
            break;
        }
        got += static_cast<std::size_t>(n);
    }
    close(fd);
}

[[noreturn]] void fail_write(int fd)
{
    const int write_errno = errno;
    if (fd >= 0)
        close(fd);
    unlink(temp_path);
    fail("%s: can't write %s: %s\n", progname, image_path, std::strerror(write_errno));
}

bool write_all(int fd, const std::uint8_t* bytes, std::size_t size)
{
    while (size > 0) {
        const ssize_t n = write(fd, bytes, size);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        bytes += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

// The new image goes to a file beside the old one, with its mode, and reaches the
// disk before the rename puts it in place. SIGINT, SIGTERM and SIGHUP wait while
// the temporary file exists; one that came meanwhile removes it and ends the run
// before the rename, leaving IMAGE as it was.
void write_temp_file()
{
    if (realpath(image_path, real_path) == nullptr) {
        if (image_exists || std::strlen(image_path) >= sizeof real_path)
            fail("%s: can't write %s: %s\n", progname, image_path, std::strerror(errno));
        std::strcpy(real_path, image_path);
    }
    std::snprintf(temp_path, sizeof temp_path, "%s.XXXXXX", real_path);
    sigset_t stops, before;
    sigemptyset(&stops);
    sigaddset(&stops, SIGINT);
    sigaddset(&stops, SIGTERM);
    sigaddset(&stops, SIGHUP);
    sigprocmask(SIG_BLOCK, &stops, &before);
    const int fd = mkostemp(temp_path, O_CLOEXEC);
    if (fd < 0) {
        temp_path[0] = '\0';
        fail_write(-1);
    }
    if (!write_all(fd, image_bytes, image_size) || fchmod(fd, image_mode) != 0 || fsync(fd) != 0)
        fail_write(fd);
    if (close(fd) != 0)
        fail_write(-1);
    sigset_t pending;
    sigpending(&pending);
    if (sigismember(&pending, SIGINT) || sigismember(&pending, SIGTERM) || sigismember(&pending, SIGHUP)) {
        unlink(temp_path);
        sigprocmask(SIG_SETMASK, &before, nullptr);  // the signal ends the run now
        fail("%s: %s: left as it was: interrupted\n", progname, image_path);  // when a handler let it return
    }
    if (rename(temp_path, real_path) != 0)
        fail_write(-1);
    sigprocmask(SIG_SETMASK, &before, nullptr);
    sync_folder();
}

// The rename reaches the disk with the folder's own flush. The image is in place
// by then, whole, so a folder that cannot be flushed (some file systems refuse)
// fails nothing.
void sync_folder()
{
    char* slash = std::strrchr(real_path, '/');
    const char* folder = slash == nullptr ? "." : slash == real_path ? "/" : real_path;
    if (slash != nullptr && slash != real_path)
        *slash = '\0';
    const int fd = open(folder, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        fsync(fd);
        close(fd);
    }
}

}  // namespace
}  // namespace srcpack
