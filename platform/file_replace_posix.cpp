// A file read whole and replaced in one step, on POSIX systems: a temporary
// file beside it, fsync, rename, and the folder flushed after; the folder
// locked meanwhile, so that runs on one file take their turns. A new file is
// made the same way, its name given by a rename that replaces nothing.
#include "system.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// The file's place: its folder, open (and locked, once lock_replacement has
// taken it), and its name there, its links resolved, so that a link stays one.
int folder_fd = -1;
char real_path[PATH_MAX];
const char* file_name;  // in real_path
// The new file's name in the folder; empty while there is none.
char temp_name[NAME_MAX + 1];

// The signals that would end the run while the temporary file exists: those
// whose default action ends a process, left at that default. Ignored ones
// (SIGXFSZ among them) stay ignored, and the others (SIGCHLD, SIGWINCH, the
// stops, SIGCONT, SIGURG) stay as they are.
sigset_t ending_signals;

whole_file failed_read(int error) { return {whole_file::FAILED, error, nullptr, 0, 0, 0, 0, 0}; }

whole_file missing_file(const char* path);
int open_place(const char* path, bool follow_links);
int make_temp_file();
void hold_ending_signals(sigset_t& before);
bool ending_signal_came();
bool write_all(int fd, const std::uint8_t* bytes, std::size_t size);
unsigned keep_owner(int fd, const whole_file& old);
replacement abandon(int fd);
void close_place();
int rename_without_replacing();

sigset_t new_file_before;  // the signal mask before begin_new_file

// A file being replaced as its writer goes: what it was, for the mode and
// owner its successor takes; whether one is under way.
whole_file replaced;
bool replacing;
bool exit_handled;  // remove_temp_at_exit is registered
bool on_a_mount_of_its_own(const char* path, const struct stat& file);
void remove_temp_and_end(int signal);
void remove_temp_at_exit();
void handle_ending_signals(void (*handler)(int));

}  // namespace

whole_file read_whole_file(const char* path, std::size_t max_size)
{
    const int fd = open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0 && errno == ENOENT)
        return missing_file(path);
    struct stat status {};
    if (fd < 0 || fstat(fd, &status) != 0)
        return failed_read(errno);
    if (!S_ISREG(status.st_mode) || static_cast<std::size_t>(status.st_size) > max_size) {
        close(fd);
        return {whole_file::UNFIT, 0, nullptr, 0, 0, 0, 0, 0};
    }
    whole_file file = {whole_file::READ,
                       0,
                       nullptr,
                       static_cast<std::size_t>(status.st_size),
                       status.st_mode & 07777u,
                       static_cast<unsigned>(status.st_nlink),
                       status.st_uid,
                       status.st_gid};
    file.bytes = static_cast<std::uint8_t*>(std::malloc(file.size + 1));
    if (file.bytes == nullptr) {
        close(fd);
        return {whole_file::NO_MEMORY, 0, nullptr, 0, 0, 0, 0, 0};
    }
    for (std::size_t got = 0; got < file.size;) {
        const ssize_t n = read(fd, file.bytes + got, file.size - got);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            const int error = errno;
            std::free(file.bytes);
            close(fd);
            return failed_read(error);
        }
        if (n == 0) {
            file.size = got;  // shorter now than when it was measured
            break;
        }
        got += static_cast<std::size_t>(n);
    }
    close(fd);
    return file;
}

int lock_replacement(const char* path)
{
    if (const int error = open_place(path, true); error != 0)
        return error;
    // The folder, not the file: a rename gives the path a new file, and a file
    // that is not there yet has nothing to lock, but the folder stays.
    while (flock(folder_fd, LOCK_EX) != 0)
        if (errno != EINTR)
            return errno;
    return 0;
}

void release_replacement_lock()
{
    if (folder_fd >= 0)
        close(folder_fd);  // the lock goes with the last descriptor
    folder_fd = -1;
}

// The ending signals are held while the temporary file exists; one that came
// meanwhile ends the run once the file is gone, before the rename.
replacement replace_file(const char* path, const whole_file& old, const std::uint8_t* bytes, std::size_t size)
{
    if (folder_fd < 0)
        if (const int error = open_place(path, true); error != 0)
            return {replace_outcome::FAILED, error};
    sigset_t before;
    hold_ending_signals(before);
    const int fd = make_temp_file();
    if (fd < 0)
        return abandon(-1);
    if (!write_all(fd, bytes, size) || fchmod(fd, static_cast<mode_t>(keep_owner(fd, old))) != 0 || fsync(fd) != 0)
        return abandon(fd);
    if (close(fd) != 0)
        return abandon(-1);
    if (ending_signal_came()) {
        unlinkat(folder_fd, temp_name, 0);
        sigprocmask(SIG_SETMASK, &before, nullptr);  // the signal ends the run now
        return {replace_outcome::INTERRUPTED, 0};    // when a handler let it return
    }
    if (renameat(folder_fd, temp_name, folder_fd, file_name) != 0)
        return abandon(-1);
    temp_name[0] = '\0';
    sigprocmask(SIG_SETMASK, &before, nullptr);
    // The rename reaches the disk with the folder's own flush. The file is in
    // place by then, whole, so a folder that cannot be flushed (some file
    // systems refuse) fails nothing.
    fsync(folder_fd);
    return {replace_outcome::REPLACED, 0};
}

std::FILE* begin_new_file(const char* path)
{
    if (const int error = open_place(path, false); error != 0) {
        close_place();
        errno = error;
        return nullptr;
    }
    hold_ending_signals(new_file_before);
    const int fd = make_temp_file();
    const mode_t mask = umask(0);
    umask(mask);
    std::FILE* const file = fd >= 0 && fchmod(fd, 0666 & ~mask) == 0 ? fdopen(fd, "wb") : nullptr;
    if (file == nullptr) {
        const int error = errno;
        abandon(fd);
        close_place();
        sigprocmask(SIG_SETMASK, &new_file_before, nullptr);
        errno = error;
    }
    return file;
}

// A new file is not flushed to the disk, as an archiver's files are not: it
// replaces nothing that a crash could lose, and a thousand of them would each
// wait for the disk.
new_file_result finish_new_file(std::FILE* file)
{
    bool written = std::fflush(file) == 0 && std::ferror(file) == 0;
    int error = errno;
    if (std::fclose(file) != 0 && written) {
        written = false;
        error = errno;
    }
    new_file_result result{new_file_outcome::MADE, 0};
    if (!written || ending_signal_came()) {
        result = {new_file_outcome::FAILED, error};
    } else if (rename_without_replacing() != 0) {
        // file systems without the flag take a hard link, which refuses a taken name as well
        if ((errno == EINVAL || errno == ENOSYS || errno == ENOTSUP) && linkat(folder_fd, temp_name, folder_fd, file_name, 0) == 0)
            unlinkat(folder_fd, temp_name, 0);
        else
            result = {errno == EEXIST ? new_file_outcome::EXISTS : new_file_outcome::FAILED, errno};
    }
    if (result.outcome == new_file_outcome::MADE)
        temp_name[0] = '\0';
    else
        abandon(-1);
    close_place();
    sigprocmask(SIG_SETMASK, &new_file_before, nullptr);  // a signal that came ends the run now
    return result;
}

void abandon_new_file(std::FILE* file)
{
    std::fclose(file);
    abandon(-1);
    close_place();
    sigprocmask(SIG_SETMASK, &new_file_before, nullptr);
}

replacing_file begin_replacing_file(const char* path)
{
    struct stat status {};
    const mode_t mask = umask(0);
    umask(mask);
    replaced = {whole_file::MISSING, 0, nullptr, 0, 0666 & ~mask, 0, 0, 0};
    if (stat(path, &status) == 0) {
        if (!S_ISREG(status.st_mode) || status.st_nlink != 1 || on_a_mount_of_its_own(path, status))
            return {nullptr, false};
        // another user's file keeps its owner only where it is written in
        // place, and a sticky folder (/tmp) refuses to rename over it
        if (status.st_uid != geteuid() && geteuid() != 0)
            return {nullptr, false};
        // what opening it for writing refuses (its mode, a read-only file system) is refused there, in its words
        const int probe = open(path, O_WRONLY | O_NONBLOCK | O_CLOEXEC);
        if (probe < 0)
            return {nullptr, false};
        close(probe);
        replaced = {whole_file::READ, 0, nullptr, 0, status.st_mode & 07777u, 1, status.st_uid, status.st_gid};
    } else if (errno != ENOENT || lstat(path, &status) == 0) {
        return {nullptr, false};  // out of reach, or a link to nothing: made where it points, as before
    }
    if (open_place(path, true) != 0) {
        close_place();
        return {nullptr, false};
    }
    sigset_t before;
    hold_ending_signals(before);
    const int fd = make_temp_file();
    struct stat made {};
    std::FILE* const file = fd >= 0 && fstat(fd, &made) == 0
                                    && (replaced.outcome != whole_file::READ || made.st_dev == status.st_dev)
                                ? fdopen(fd, "wb")
                                : nullptr;
    if (file == nullptr) {
        abandon(fd);
        close_place();
    } else {
        if (!exit_handled)  // once; a guarded static would need the C++ runtime
            exit_handled = std::atexit(remove_temp_at_exit) == 0;
        replacing = true;
        handle_ending_signals(remove_temp_and_end);
    }
    sigprocmask(SIG_SETMASK, &before, nullptr);
    return {file, replaced.outcome == whole_file::READ};
}

// The signals are held again from here on, with their own actions back, so
// that one that comes now removes the temporary file before it ends the run.
replacement finish_replacing_file(std::FILE* file)
{
    sigset_t before;
    sigprocmask(SIG_BLOCK, &ending_signals, &before);
    handle_ending_signals(SIG_DFL);
    replacing = false;
    const int fd = fileno(file);
    bool written = std::fflush(file) == 0 && std::ferror(file) == 0;
    written = written && fchmod(fd, static_cast<mode_t>(keep_owner(fd, replaced))) == 0 && fsync(fd) == 0;
    int error = errno;
    if (std::fclose(file) != 0 && written) {
        written = false;
        error = errno;
    }
    replacement result{replace_outcome::REPLACED, 0};
    if (!written) {
        errno = error;
        result = abandon(-1);
    } else if (ending_signal_came()) {
        abandon(-1);
        result = {replace_outcome::INTERRUPTED, 0};  // when a handler let the signal return
    } else if (renameat(folder_fd, temp_name, folder_fd, file_name) != 0) {
        result = abandon(-1);
    } else {
        temp_name[0] = '\0';
        fsync(folder_fd);  // as replace_file: the file is whole in place already
    }
    close_place();
    sigprocmask(SIG_SETMASK, &before, nullptr);
    return result;
}

void abandon_replacing_file(std::FILE* file)
{
    sigset_t before;
    sigprocmask(SIG_BLOCK, &ending_signals, &before);
    handle_ending_signals(SIG_DFL);
    replacing = false;
    std::fclose(file);
    abandon(-1);
    close_place();
    sigprocmask(SIG_SETMASK, &before, nullptr);
}

namespace {

void close_place()
{
    if (folder_fd >= 0)
        close(folder_fd);
    folder_fd = -1;
}

// A dangling link is no missing file: what it names would be made in a place
// the user never typed. Nor is a file in a folder that is not there.
whole_file missing_file(const char* path)
{
    struct stat status {};
    if (lstat(path, &status) == 0 && S_ISLNK(status.st_mode))
        return {whole_file::DANGLING_LINK, 0, nullptr, 0, 0, 0, 0, 0};
    const char* slash = std::strrchr(path, '/');
    if (slash != nullptr && slash != path) {
        char folder[PATH_MAX];
        const std::size_t length = static_cast<std::size_t>(slash - path);
        if (length >= sizeof folder)
            return failed_read(ENAMETOOLONG);
        std::memcpy(folder, path, length);
        folder[length] = '\0';
        if (stat(folder, &status) != 0)
            return failed_read(errno);
        if (!S_ISDIR(status.st_mode))
            return failed_read(ENOTDIR);
    }
    const mode_t mask = umask(0);
    umask(mask);
    return {whole_file::MISSING, 0, nullptr, 0, 0666 & ~mask, 0, 0, 0};
}

// Opens the folder of the file at path, through any links, and finds its name
// there; a new file's own name is not followed, so that a link planted there
// is refused, not a file elsewhere made or replaced.
int open_place(const char* path, bool follow_links)
{
    if (!follow_links) {
        if (std::strlen(path) >= sizeof real_path)
            return ENAMETOOLONG;
        std::strcpy(real_path, path);
    } else if (realpath(path, real_path) == nullptr) {
        if (errno != ENOENT || std::strlen(path) >= sizeof real_path)
            return errno == ENOENT ? ENAMETOOLONG : errno;
        std::strcpy(real_path, path);  // a new file, made where the path says
    }
    char* slash = std::strrchr(real_path, '/');
    const char* folder = ".";
    file_name = real_path;
    if (slash != nullptr) {
        *slash = '\0';
        folder = slash == real_path ? "/" : real_path;
        file_name = slash + 1;
    }
    folder_fd = open(folder, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    return folder_fd < 0 ? errno : 0;
}

// The new file's name is the file's own with a suffix, the name cut short
// where that would not fit the folder's limit, so that any name the folder
// holds can be replaced.
int make_temp_file()
{
    constexpr char suffix_letters[] = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";
    constexpr std::size_t SUFFIX_SIZE = 7;  // ".XXXXXX"
    const long folder_limit = fpathconf(folder_fd, _PC_NAME_MAX);
    const std::size_t limit = folder_limit > 0 && folder_limit < NAME_MAX ? static_cast<std::size_t>(folder_limit) : NAME_MAX;
    std::size_t kept = std::strlen(file_name);
    if (kept + SUFFIX_SIZE > limit)
        kept = limit > SUFFIX_SIZE ? limit - SUFFIX_SIZE : 1;
    timespec now {};
    clock_gettime(CLOCK_REALTIME, &now);
    unsigned long long seed = static_cast<unsigned long long>(now.tv_nsec) ^ (static_cast<unsigned long long>(getpid()) << 32);
    for (int tries = 0; tries < 100; ++tries) {
        std::memcpy(temp_name, file_name, kept);
        temp_name[kept] = '.';
        for (std::size_t i = 1; i < SUFFIX_SIZE; ++i) {
            seed = seed * 6364136223846793005ull + 1442695040888963407ull;
            temp_name[kept + i] = suffix_letters[(seed >> 33) % (sizeof suffix_letters - 1)];
        }
        temp_name[kept + SUFFIX_SIZE] = '\0';
        const int fd = openat(folder_fd, temp_name, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (fd >= 0 || errno != EEXIST) {
            if (fd < 0)
                temp_name[0] = '\0';
            return fd;
        }
    }
    temp_name[0] = '\0';
    return -1;  // errno EEXIST
}

void hold_ending_signals(sigset_t& before)
{
    constexpr int LEFT_AS_THEY_ARE[] = {SIGCHLD, SIGCONT, SIGSTOP, SIGTSTP, SIGTTIN, SIGTTOU, SIGURG, SIGWINCH, SIGKILL};
    sigfillset(&ending_signals);
    for (const int s : LEFT_AS_THEY_ARE)
        sigdelset(&ending_signals, s);
    for (int s = 1; s < NSIG; ++s) {
        struct sigaction action {};
        if (sigismember(&ending_signals, s) == 1 && (sigaction(s, nullptr, &action) != 0 || action.sa_handler != SIG_DFL))
            sigdelset(&ending_signals, s);  // ignored, or not a signal here
    }
    sigprocmask(SIG_BLOCK, &ending_signals, &before);
}

// A file mounted over another (a bind mount of one file) takes no rename: a
// device of its own, or the root of its mount where the system tells.
bool on_a_mount_of_its_own(const char* path, const struct stat& file)
{
#if defined(__linux__) && !defined(__EMSCRIPTEN__) && defined(STATX_ATTR_MOUNT_ROOT)
    struct statx facts {};
    if (statx(AT_FDCWD, path, 0, STATX_BASIC_STATS, &facts) == 0 && (facts.stx_attributes_mask & STATX_ATTR_MOUNT_ROOT) != 0
        && (facts.stx_attributes & STATX_ATTR_MOUNT_ROOT) != 0)
        return true;
#endif
    char folder[PATH_MAX];
    if (realpath(path, folder) == nullptr)
        return false;  // gone meanwhile: the temporary file's own device is compared later
    char* const slash = std::strrchr(folder, '/');
    if (slash == nullptr)
        return false;
    slash[slash == folder ? 1 : 0] = '\0';
    struct stat around {};
    return stat(folder, &around) == 0 && around.st_dev != file.st_dev;
}

// The ending signals' action: the temporary file goes, and with
// SA_RESETHAND and SA_NODEFER the signal raised again does what it would have.
void remove_temp_and_end(int signal)
{
    if (temp_name[0] != '\0')
        unlinkat(folder_fd, temp_name, 0);
    raise(signal);
}

void remove_temp_at_exit()
{
    if (replacing && temp_name[0] != '\0')
        unlinkat(folder_fd, temp_name, 0);
}

// Each of ending_signals, as hold_ending_signals found them, gets the handler.
void handle_ending_signals(void (*handler)(int))
{
    struct sigaction action {};
    action.sa_handler = handler;
    action.sa_flags = handler == SIG_DFL ? 0 : static_cast<int>(SA_RESETHAND | SA_NODEFER);
    sigemptyset(&action.sa_mask);
    for (int s = 1; s < NSIG; ++s)
        if (sigismember(&ending_signals, s) == 1)
            sigaction(s, &action, nullptr);
}

bool ending_signal_came()
{
    sigset_t pending;
    sigpending(&pending);
    for (int s = 1; s < NSIG; ++s)
        if (sigismember(&ending_signals, s) == 1 && sigismember(&pending, s) == 1)
            return true;
    return false;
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

// The new file takes the old one's owner and group where the system lets this
// user give them (root, or a group of the user's own); set-user-ID and
// set-group-ID bits are kept only for an owner and group kept. The mode the
// new file gets is returned.
unsigned keep_owner(int fd, const whole_file& old)
{
    if (old.outcome != whole_file::READ)
        return old.mode;
    if (fchown(fd, old.owner, old.group) != 0)
        fchown(fd, static_cast<uid_t>(-1), old.group);
    struct stat now {};
    if (fstat(fd, &now) == 0 && now.st_uid == old.owner && now.st_gid == old.group)
        return old.mode;
    return old.mode & ~static_cast<unsigned>(S_ISUID | S_ISGID);
}

// The temporary file takes file_name, which must not be taken. Emscripten's
// C library has no renameat2; there, the one process of its file system
// looks first, and nothing can take the name between the look and the rename.
int rename_without_replacing()
{
#ifdef __EMSCRIPTEN__
    struct stat status {};
    if (fstatat(folder_fd, file_name, &status, AT_SYMLINK_NOFOLLOW) == 0) {
        errno = EEXIST;
        return -1;
    }
    return renameat(folder_fd, temp_name, folder_fd, file_name);
#else
    return renameat2(folder_fd, temp_name, folder_fd, file_name, RENAME_NOREPLACE);
#endif
}

// The temporary file goes; the write's errno is the one reported.
replacement abandon(int fd)
{
    const int write_errno = errno;
    if (fd >= 0)
        close(fd);
    if (temp_name[0] != '\0')
        unlinkat(folder_fd, temp_name, 0);
    temp_name[0] = '\0';
    return {replace_outcome::FAILED, write_errno};
}

}  // namespace
