// srcpack -dsk's replace of the image: runs on one image at once all land; the
// new image keeps what the old one had or is refused; an ending signal while the
// new image is written leaves the old one and no temporary file.
#include "scratch.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <filesystem>
#include <string>

namespace {

const std::string srcpack = srcpack_command();

const std::string source = "START  LD A,1 ; one\n  RET\n";

// The files left in the folder, one a line.

bool can_trace(const scratch_dir& dir) { return run_in(dir, "strace -o /dev/null true").status == 0; }

// strace, for a traced run: the sanitizer build's leak check cannot work under
// ptrace and would end every traced run with its own failure.
const std::string strace = "ASAN_OPTIONS=\"${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0\" strace";

// Eight runs start at once and each holds back its standard input until all
// eight have made their checks (each has begun to read a first line longer
// than a pipe holds), so that all eight find the image as it was before any
// of them writes; then all eight go. Each prints its exit status.
std::string eight_runs_at_once(const std::string& image)
{
    return "mkfifo ready go; exec 3<>ready 4<>go; ps=; "
           "for i in 1 2 3 4 5 6 7 8; do "
           "{ cat filler; printf x >&3; dd bs=1 count=1 status=none <&4 >/dev/null; cat in; } | " + srcpack + " -dsk " + image
           + " F$i.GEN 2>/dev/null & ps=\"$ps $!\"; done; "
             "head -c 8 <&3 >/dev/null; printf 12345678 >&4; "
             "for p in $ps; do wait $p; printf '%s ' $?; done; exec 3>&- 4>&-; rm ready go";
}

TEST(SrcpackDiskReplace, EightRunsAtOnceAllLand)
{
    scratch_dir dir;
    SKIP_WITHOUT_DISK_TOOLS(dir);
    write_file(dir / "filler", ";" + std::string(200000, 'x') + "\n");  // a comment: no bytes on the disk
    write_file(dir / "in", source);
    ASSERT_EQ(run_in(dir, srcpack + " -dsk old.dsk OLD.GEN 2>/dev/null", source).status, 0);
    for (const char* image : {"old.dsk", "new.dsk"}) {
        SCOPED_TRACE(image);
        const run_result r = run_in(dir, eight_runs_at_once(image));
        EXPECT_EQ(r.out, "0 0 0 0 0 0 0 0 ") << r.err;
        std::string files = "0:\n";
        for (int i = 1; i <= 8; ++i)
            files += "f" + std::to_string(i) + ".gen\n";
        if (std::string(image) == "old.dsk")
            files += "old.gen\n";
        EXPECT_EQ(run_in(dir, "cpmls -f pcw " + std::string(image)).out, files);
        EXPECT_EQ(run_in(dir, "fsck.cpm -f pcw -n " + std::string(image)).status, 0);
    }
    EXPECT_EQ(folder_listing(dir), "filler\nin\nnew.dsk\nold.dsk\n");
}

// Where no lock can be had, or the finished image cannot be renamed into place,
// nothing is written, a missing image stays missing and no temporary file is left.
TEST(SrcpackDiskReplace, NoLockOrNoRenameLeavesTheImageAsItWas)
{
    scratch_dir dir;
    if (testing_foreign_build())
        GTEST_SKIP() << "strace's injected failures are this system's only";
    if (!can_trace(dir))
        GTEST_SKIP() << "strace is not installed (Debian package strace) or may not trace here: no call that fails";
    ASSERT_EQ(run_in(dir, srcpack + " -dsk d.dsk OLD 2>/dev/null", source).status, 0);
    const std::string old_image = read_file(dir / "d.dsk");
    struct failed_call {
        const char* calls;
        const char* error;
        const char* message;  // after "srcpack: ", the image's name for %s
    } const cases[] = {
        {"flock", "ENOLCK", "%s: can't lock: No locks available\n"},
        {"rename,renameat,renameat2", "EXDEV", "can't write %s: Invalid cross-device link\n"},
    };
    for (const failed_call& c : cases) {
        for (const char* image : {"d.dsk", "new.dsk"}) {
            SCOPED_TRACE(std::string(c.calls) + " " + image);
            const run_result r = run_in(dir, strace + " -o /dev/null -e trace=" + c.calls + " -e inject=" + c.calls
                                                 + ":error=" + c.error + " " + srcpack + " -dsk " + image + " NEW",
                                        source);
            EXPECT_EQ(r.status, 1);
            std::string message = c.message;
            message.replace(message.find("%s"), 2, image);
            EXPECT_TRUE(r.err.ends_with(srcpack + ": " + message)) << r.err;
            EXPECT_TRUE(read_file(dir / "d.dsk") == old_image) << "the image changed";
            EXPECT_EQ(folder_listing(dir), "d.dsk\n");
        }
    }
}

// An image that a replace would spoil, or one that must not be written, is
// refused before standard input is read: the message is all that is printed.
TEST(SrcpackDiskReplace, RefusesAnImageThatCannotBeReplacedSafely)
{
    scratch_dir dir;
    if (testing_foreign_build())
        GTEST_SKIP() << "hard links, mode bits and symbolic links are this system's matters";
    ASSERT_EQ(run_in(dir, srcpack + " -dsk d.dsk OLD 2>/dev/null", source).status, 0);
    const std::string old_image = read_file(dir / "d.dsk");
    struct refusal {
        const char* what;
        const char* stage;  // run before srcpack, in a fresh copy of the folder
        const char* image;
        const char* message;
        const char* left;  // ls -l's names and their link targets after the run
    };
    const refusal cases[] = {
        {.what = "a second hard link",
         .stage = "ln d.dsk other.dsk",
         .image = "d.dsk",
         .message = ": d.dsk: has 2 links: replacing it would part it from the others\n",
         .left = "d.dsk\nother.dsk\n"},
        {.what = "three, through a symbolic link",
         .stage = "ln d.dsk a.dsk && ln d.dsk b.dsk && ln -s d.dsk l.dsk",
         .image = "l.dsk",
         .message = ": l.dsk: has 3 links: replacing it would part it from the others\n",
         .left = "a.dsk\nb.dsk\nd.dsk\nl.dsk -> d.dsk\n"},
        {.what = "no write bits, as chmod a-w leaves it",
         .stage = "chmod a-w d.dsk",
         .image = "d.dsk",
         .message = ": d.dsk: the image is read-only\n",
         .left = "d.dsk\n"},
        {.what = "a link to a read-only image",
         .stage = "chmod 0444 d.dsk && ln -s d.dsk l.dsk",
         .image = "l.dsk",
         .message = ": l.dsk: the image is read-only\n",
         .left = "d.dsk\nl.dsk -> d.dsk\n"},
        {.what = "a symbolic link to nothing",
         .stage = "ln -s gone.dsk l.dsk",
         .image = "l.dsk",
         .message = ": l.dsk: a symbolic link to nothing\n",
         .left = "d.dsk\nl.dsk -> gone.dsk\n"},
        {.what = "a link to a link to nothing in a folder not there",
         .stage = "ln -s no/gone.dsk m.dsk && ln -s m.dsk l.dsk",
         .image = "l.dsk",
         .message = ": l.dsk: a symbolic link to nothing\n",
         .left = "d.dsk\nl.dsk -> m.dsk\nm.dsk -> no/gone.dsk\n"},
        {.what = "a folder not there",
         .stage = "true",
         .image = "no/new.dsk",
         .message = ": can't read no/new.dsk: No such file or directory\n",
         .left = "d.dsk\n"},
    };
    for (const refusal& c : cases) {
        SCOPED_TRACE(c.what);
        scratch_dir case_dir;
        write_file(case_dir / "d.dsk", old_image);
        ASSERT_EQ(run_in(case_dir, c.stage).status, 0);
        const run_result r = run_in(case_dir, srcpack + " -dsk " + c.image + " NEW", source);
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.err, srcpack + c.message);
        EXPECT_TRUE(read_file(case_dir / "d.dsk") == old_image) << "the image changed";
        EXPECT_EQ(run_in(case_dir, "ls -l | sed -n 's/.*:[0-9][0-9] //p'").out, c.left);
    }
}

// As root, the new image belongs to the old one's owner and group; run by a user
// who may not give them away, it is the user's, without its set-ID bits.
TEST(SrcpackDiskReplace, KeepsTheOwnerOrDropsTheSetIdBits)
{
    scratch_dir dir;
    if (testing_foreign_build())
        GTEST_SKIP() << "owners and set-ID bits are this system's matters";
    if (geteuid() != 0)
        GTEST_SKIP() << "needs root, to give an image to another owner";
    ASSERT_EQ(run_in(dir, "mkdir shared && chmod 0777 shared && " + srcpack + " -dsk shared/d.dsk OLD 2>/dev/null"
                          " && chown 4321:4322 shared/d.dsk && chmod 06664 shared/d.dsk",
                     source)
                  .status,
              0);
    struct stat status {};
    ASSERT_EQ(run_in(dir, srcpack + " -dsk shared/d.dsk ROOT 2>/dev/null", source).status, 0);
    ASSERT_EQ(stat((dir / "shared/d.dsk").c_str(), &status), 0);
    EXPECT_EQ(status.st_uid, 4321u);
    EXPECT_EQ(status.st_gid, 4322u);
    EXPECT_EQ(status.st_mode & 07777, 06664u);

    ASSERT_EQ(run_in(dir, "chmod 06666 shared/d.dsk").status, 0);
    const run_result user = run_in(dir, "setpriv --reuid=1234 --regid=1235 --clear-groups " + srcpack
                                            + " -dsk shared/d.dsk USER 2>/dev/null",
                                   source);
    if (user.status == 127)
        GTEST_SKIP() << "setpriv is not installed (Debian package util-linux): no run as another user";
    ASSERT_EQ(user.status, 0) << user.err;
    ASSERT_EQ(stat((dir / "shared/d.dsk").c_str(), &status), 0);
    EXPECT_EQ(status.st_uid, 1234u);
    EXPECT_EQ(status.st_gid, 1235u);
    EXPECT_EQ(status.st_mode & 07777, 0666u);
    EXPECT_EQ(run_in(dir, srcunpack_command() + " -l shared/d.dsk | wc -l").out, "3\n") << "OLD, ROOT and USER";
    EXPECT_EQ(run_in(dir, "ls -A shared").out, "d.dsk\n");
}

// Each signal comes once the temporary file is there: strace holds the file's
// fsync for 1.5 seconds. A signal that ends a process ends the run by itself,
// with the image as it was and no temporary file; the others leave the run to land.
TEST(SrcpackDiskReplace, AnEndingSignalMidWriteRemovesTheTemporaryFile)
{
    scratch_dir dir;
    if (skipped_as_linux_only("kill -KILL"))
        GTEST_SKIP();
    if (!can_trace(dir))
        GTEST_SKIP() << "strace is not installed (Debian package strace) or may not trace here: no signal mid-write";
    ASSERT_EQ(run_in(dir, srcpack + " -dsk d.dsk OLD 2>/dev/null", source).status, 0);
    const std::string old_image = read_file(dir / "d.dsk");
    write_file(dir / "in", source);
    struct signal_case {
        const char* signal;
        int number;
        bool ends;
    };
    const signal_case cases[] = {
        {.signal = "QUIT", .number = SIGQUIT, .ends = true},   {.signal = "USR1", .number = SIGUSR1, .ends = true},   {.signal = "USR2", .number = SIGUSR2, .ends = true},
        {.signal = "ALRM", .number = SIGALRM, .ends = true},   {.signal = "PIPE", .number = SIGPIPE, .ends = true},   {.signal = "XCPU", .number = SIGXCPU, .ends = true},
        {.signal = "TERM", .number = SIGTERM, .ends = true},   {.signal = "INT", .number = SIGINT, .ends = true},    {.signal = "HUP", .number = SIGHUP, .ends = true},
        {.signal = "VTALRM", .number = SIGVTALRM, .ends = true}, {.signal = "PROF", .number = SIGPROF, .ends = true},   {.signal = "POLL", .number = SIGPOLL, .ends = true},
        {.signal = "SYS", .number = SIGSYS, .ends = true},    {.signal = "RTMIN", .number = SIGRTMIN, .ends = true},  {.signal = "WINCH", .number = SIGWINCH, .ends = false},
        {.signal = "CHLD", .number = SIGCHLD, .ends = false},  {.signal = "XFSZ", .number = SIGXFSZ, .ends = false},
    };
    for (const signal_case& c : cases) {
        SCOPED_TRACE(c.signal);
        write_file(dir / "d.dsk", old_image);
        run_in(dir, "rm -f d.dsk.*");  // a case that failed leaves no mark on the next
        // no core file from QUIT, XCPU or SYS; strace ends by the signal that ended the run
        const run_result r = run_in(dir, "ulimit -c 0; " + strace + " -f -o /dev/null -e trace=fsync -e inject=fsync:delay_enter=1500000 "
                                         "env --default-signal " + srcpack + " -dsk d.dsk NEW < in 2>/dev/null & s=$!; "
                                         "for i in $(seq 400); do ls | grep -q 'd[.]dsk[.]' && break; sleep 0.05; done; "
                                         "kill -" + std::to_string(c.number) + " $(pgrep -P $s); wait $s");
        if (c.ends) {
            EXPECT_EQ(r.status, 128 + c.number) << "ended by the signal";
            EXPECT_TRUE(read_file(dir / "d.dsk") == old_image) << "the image changed";
        } else {
            EXPECT_EQ(r.status, 0) << r.err;
            EXPECT_FALSE(read_file(dir / "d.dsk") == old_image) << "the image did not change";
        }
        EXPECT_EQ(folder_listing(dir), "d.dsk\nin\n");
    }
}

// The temporary file's name fits wherever the image's name does: 255 bytes here.
TEST(SrcpackDiskReplace, UpdatesAnImageOfTheLongestName)
{
    scratch_dir dir;
    if (testing_foreign_build())
        GTEST_SKIP() << "Windows' own path limit comes first";
    SKIP_WITHOUT_DISK_TOOLS(dir);
    for (const std::size_t length : {250, 255}) {
        SCOPED_TRACE(length);
        const std::string image = std::string(length - 4, 'd') + ".dsk";
        for (const char* name : {"A", "B", "A"}) {
            const run_result r = run_in(dir, srcpack + " -dsk " + image + " " + name, source);
            EXPECT_EQ(r.status, 0) << r.err;
        }
        EXPECT_EQ(run_in(dir, "cpmls -f pcw " + image).out, "0:\na\nb\n");
        EXPECT_EQ(folder_listing(dir), image + "\n");
        std::filesystem::remove(dir / image);
    }
}

}  // namespace
