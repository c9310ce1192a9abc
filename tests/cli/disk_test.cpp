// srcpack -dsk as a user runs it, checked by cpmtools and libdsk: what it writes
// lists, copies out byte for byte as -p3 writes it, and passes fsck.cpm; what is
// on the disk already stays as it was; a run that fails or is stopped leaves
// IMAGE as it was.
#include "scratch.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <string>

namespace {

const std::string srcpack = srcpack_command();

const std::string source = "START  LD A,1 ; one\n  RET\nMSG DEFM \"a ; b\"\n";

std::string without_creator(std::string image)
{
    std::memset(image.data() + 0x22, 0, 14);  // the disk information block's creator field
    return image;
}

// The files left in the folder, one a line: no temporary file may stay behind.

// A new image is the one dskform formats with cpmcp's copy of the -p3 file on it.
TEST(SrcpackDisk, NewImageIsDskformsWithTheP3File)
{
    scratch_dir dir;
    SKIP_WITHOUT_DISK_TOOLS(dir);
    const run_result r = run_in(dir, srcpack + " -dsk new.dsk prog.gen", source);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(r.err.starts_with("\nConverting to file: new.dsk\nWriting to +3 disk\n")) << r.err;
    ASSERT_EQ(run_in(dir, srcpack + " -p3 prog.p3 2>/dev/null && dskform -format pcw180 theirs.dsk >/dev/null"
                                    " && cpmcp -f pcw theirs.dsk prog.p3 0:PROG.GEN",
                     source)
                  .status,
              0);
    const std::string ours = read_file(dir / "new.dsk");
    EXPECT_EQ(ours.substr(0x22, 8), std::string("srcpack\0", 8));
    EXPECT_EQ(without_creator(ours), without_creator(read_file(dir / "theirs.dsk")));
    EXPECT_EQ(run_in(dir, "cpmls -f pcw new.dsk").out, "0:\nprog.gen\n");
    EXPECT_EQ(run_in(dir, "fsck.cpm -f pcw -n new.dsk").status, 0);
    ASSERT_EQ(run_in(dir, "cpmcp -f pcw new.dsk 0:PROG.GEN back.p3").status, 0);
    EXPECT_EQ(read_file(dir / "back.p3"), read_file(dir / "prog.p3"));
    EXPECT_EQ(folder_listing(dir), "back.p3\nnew.dsk\nprog.p3\ntheirs.dsk\n");
}

// On a disk that cpmcp filled, in both layouts: adding a file and replacing one
// changes no other file and keeps the image's layout and creator.
TEST(SrcpackDisk, AddsAndReplacesOnADiskOfOtherFiles)
{
    scratch_dir dir;
    SKIP_WITHOUT_DISK_TOOLS(dir);
    std::string big;
    for (int i = 0; i < 3000; ++i)
        big += static_cast<char>(i * 7 % 251);
    big = big + big + big + big + big + big + big;  // 21000 bytes: two extents
    write_file(dir / "big.bin", big);
    write_file(dir / "note.txt", "a note\n");
    ASSERT_EQ(run_in(dir, "dskform -format pcw180 std.dsk >/dev/null && cpmcp -f pcw std.dsk big.bin 0:BIG.BIN"
                          " && cpmcp -f pcw std.dsk note.txt 3:NOTE.TXT && dsktrans -otype edsk std.dsk ext.dsk >/dev/null")
                  .status,
              0);
    const std::string longer = source + source + "  DEFS 20\n";
    ASSERT_EQ(run_in(dir, srcpack + " -p3 first.p3 2>/dev/null", source).status, 0);
    ASSERT_EQ(run_in(dir, srcpack + " -p3 second.p3 2>/dev/null", longer).status, 0);
    for (const char* image : {"std.dsk", "ext.dsk"}) {
        SCOPED_TRACE(image);
        const std::string before = read_file(dir / image);
        const std::string i = image;
        ASSERT_EQ(run_in(dir, srcpack + " -dsk " + i + " 3:PROG.GEN 2>/dev/null", source).status, 0);
        ASSERT_EQ(run_in(dir, srcpack + " -dsk " + i + " prog.gen 2>/dev/null", source).status, 0);
        EXPECT_EQ(run_in(dir, "fsck.cpm -f pcw -n " + i).status, 0);
        // the same name in user 0 is replaced by a longer file
        ASSERT_EQ(run_in(dir, srcpack + " -dsk " + i + " 0:Prog.Gen 2>/dev/null", longer).status, 0);
        EXPECT_EQ(run_in(dir, "fsck.cpm -f pcw -n " + i).status, 0);
        EXPECT_EQ(run_in(dir, "cpmls -f pcw " + i).out, "0:\nbig.bin\nprog.gen\n\n3:\nnote.txt\nprog.gen\n");
        ASSERT_EQ(run_in(dir, "rm -f *.out && cpmcp -f pcw " + i + " 0:BIG.BIN big.out && cpmcp -f pcw " + i
                                  + " 3:NOTE.TXT note.out && cpmcp -f pcw " + i + " 3:PROG.GEN 3.out && cpmcp -f pcw " + i
                                  + " 0:PROG.GEN 0.out")
                      .status,
                  0);
        EXPECT_EQ(read_file(dir / "big.out"), big);
        EXPECT_EQ(read_file(dir / "note.out"), "a note\n");
        EXPECT_EQ(read_file(dir / "3.out"), read_file(dir / "first.p3"));
        EXPECT_EQ(read_file(dir / "0.out"), read_file(dir / "second.p3"));
        const std::string after = read_file(dir / image);
        EXPECT_EQ(after.size(), before.size());
        EXPECT_EQ(after.substr(0, 0x100), before.substr(0, 0x100)) << "the disk information block, creator included";
    }
}

// The image keeps its mode, and a link to it stays a link to the changed image.
TEST(SrcpackDisk, KeepsTheModeAndTheLink)
{
    scratch_dir dir;
    const std::string make_link = "mkdir real && " + srcpack + " -dsk real/d.dsk A 2>/dev/null && chmod 640 real/d.dsk"
                                                               " && ln -s real/d.dsk link.dsk";
    if (skipped_as_linux_only(make_link))
        GTEST_SKIP();
    ASSERT_EQ(run_in(dir, make_link, source).status, 0);
    const run_result r = run_in(dir, srcpack + " -dsk link.dsk B", source);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(std::filesystem::is_symlink(dir / "link.dsk"));
    struct stat status {};
    ASSERT_EQ(stat((dir / "real/d.dsk").c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 07777, 0640u);
    EXPECT_EQ(run_in(dir, "ls -A real").out, "d.dsk\n");
    // B's directory entry is the second
    EXPECT_EQ(read_file(dir / "real/d.dsk").substr(0x1500 + 32, 9), std::string("\0B       ", 9));
}

// A run stopped by SIGINT, SIGTERM or SIGHUP, at any moment, leaves either the old
// image or the whole new one, and never a temporary file.
TEST(SrcpackDisk, AStoppedRunLeavesTheImageWhole)
{
    scratch_dir dir;
    ASSERT_EQ(run_in(dir, srcpack + " -dsk d.dsk OLD 2>/dev/null", source).status, 0);
    const std::string old_image = read_file(dir / "d.dsk");
    ASSERT_EQ(run_in(dir, "cp d.dsk new.dsk && " + srcpack + " -dsk new.dsk NEW 2>/dev/null", source).status, 0);
    const std::string new_image = read_file(dir / "new.dsk");
    std::filesystem::remove(dir / "new.dsk");
    write_file(dir / "in", source);

    // stopped while it waits for standard input
    for (const char* signal : {"INT", "TERM", "HUP"}) {
        SCOPED_TRACE(signal);
        // standard input a FIFO held open and silent; a background job's SIGINT is
        // ignored unless set back
        const std::string command = "mkfifo fifo; env --default-signal " + srcpack + " -dsk d.dsk NEW < fifo 2>/dev/null & p=$!; "
                                    "exec 3> fifo; sleep 0.2; kill -" + std::string(signal) + " $p; wait $p; s=$?; "
                                    "exec 3>&-; rm fifo; exit $s";
        if (skipped_as_linux_only(command))
            continue;
        const run_result r = run_in(dir, command);
        EXPECT_GE(r.status, 128) << "ended by the signal";
        EXPECT_EQ(read_file(dir / "d.dsk"), old_image);
        EXPECT_EQ(folder_listing(dir), "d.dsk\nin\n");
    }
    // stopped at times spread over the run, its writing of the image included
    for (int delay = 0; delay < 40; ++delay) {
        SCOPED_TRACE(delay);
        const std::string command = "env --default-signal " + srcpack + " -dsk d.dsk NEW < in 2>/dev/null & p=$!; sleep 0.000"
                                    + std::to_string(delay * 25) + "; kill -TERM $p 2>/dev/null; wait";
        if (skipped_as_linux_only(command))
            break;
        write_file(dir / "d.dsk", old_image);
        run_in(dir, command);
        const std::string left = read_file(dir / "d.dsk");
        EXPECT_TRUE(left == old_image || left == new_image);
        EXPECT_EQ(folder_listing(dir), "d.dsk\nin\n");
    }
}

// Stopped while the new image is written: strace holds its fsync for 3 seconds,
// when the temporary file is there in full. SIGKILL cannot be caught, so that
// run's temporary file stays, but the image is untouched all the same.
TEST(SrcpackDisk, AStopMidWriteLeavesTheImageAsItWas)
{
    scratch_dir dir;
    if (skipped_as_linux_only("kill -KILL"))
        GTEST_SKIP();
    if (run_in(dir, "strace -o /dev/null true").status != 0)
        GTEST_SKIP() << "strace is not installed (Debian package strace) or may not trace here: no stop mid-write";
    ASSERT_EQ(run_in(dir, srcpack + " -dsk d.dsk OLD 2>/dev/null", source).status, 0);
    const std::string old_image = read_file(dir / "d.dsk");
    write_file(dir / "in", source);
    for (const char* signal : {"INT", "TERM", "HUP", "KILL"}) {
        SCOPED_TRACE(signal);
        // the signal goes once the temporary file is there, however slow the start
        const run_result r = run_in(dir, "strace -f -o /dev/null -e trace=fsync -e inject=fsync:delay_enter=3000000 "
                                         "env --default-signal " + srcpack + " -dsk d.dsk NEW < in 2>/dev/null & s=$!; "
                                         "for i in $(seq 200); do ls | grep -q 'd[.]dsk[.]' && break; sleep 0.05; done; "
                                         "sleep 0.2; ls; kill -" + std::string(signal) + " $(pgrep -P $s); wait $s");
        EXPECT_NE(r.out.find("d.dsk."), std::string::npos) << "no temporary file while it is written: " << r.out;
        EXPECT_EQ(read_file(dir / "d.dsk"), old_image);
        if (std::string(signal) == "KILL")
            run_in(dir, "rm d.dsk.*");
        EXPECT_EQ(folder_listing(dir), "d.dsk\nin\n");
    }
}

// A standard image's directory: track 1's first sectors, 32 bytes an entry.
constexpr std::size_t DIRECTORY = 0x100 + 0x1300 + 0x100;

// A file of user area 20, as cpmtools puts it there, is listed and read, and its
// blocks are never written over; a CP/M 3 password entry stays as it was.
TEST(SrcpackDisk, KeepsTheFilesOfUserAreas16To31AndPasswords)
{
    scratch_dir dir;
    SKIP_WITHOUT_DISK_TOOLS(dir);
    const std::string srcunpack = srcunpack_command();
    ASSERT_EQ(run_in(dir, srcpack + " -p3 prog.p3 2>/dev/null && dskform -format pcw180 d.dsk >/dev/null"
                                    " && cpmcp -f pcw d.dsk prog.p3 20:SECRET.BIN",
                     source)
                  .status,
              0);
    // entry 1: the password of user 4's PROG.GEN, mode "read" (bit 7), the password in bytes 16-23
    const std::string password = bytes_of("14 | 50 52 4F 47 20 20 20 20 | 47 45 4E | 80 0C 00 00 | 5C 49 5F 4F 49 58 2C 2C"
                                          " 00 00 00 00 00 00 00 00");
    std::string image = read_file(dir / "d.dsk");
    image.replace(DIRECTORY + 32, 32, password);
    write_file(dir / "d.dsk", image);
    const std::string p3_length = std::to_string(read_file(dir / "prog.p3").size() - 128);
    const run_result l = run_in(dir, srcunpack + " -l d.dsk");
    EXPECT_EQ(l.status, 0) << l.err;
    EXPECT_EQ(l.out, "#1   20:SECRET.BIN   " + std::string(6 - p3_length.size(), ' ') + p3_length
                         + "  +3 DOS header, GENS source by content\n");
    const std::string printed = run_in(dir, srcunpack + " prog.p3").out;
    for (const char* name : {"20:SECRET.BIN", "20:secret.bin"}) {
        SCOPED_TRACE(name);
        const run_result r = run_in(dir, srcunpack + " d.dsk " + name);
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.out, printed);
    }
    // the new file takes the lowest free blocks: not SECRET.BIN's
    const run_result r = run_in(dir, srcpack + " -dsk d.dsk PROG.GEN 2>/dev/null", source + source);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(read_file(dir / "d.dsk").substr(DIRECTORY + 32, 32), password);
    ASSERT_EQ(run_in(dir, "cpmcp -f pcw d.dsk 20:SECRET.BIN back.p3").status, 0);
    EXPECT_EQ(read_file(dir / "back.p3"), read_file(dir / "prog.p3"));
    EXPECT_EQ(run_in(dir, srcunpack + " d.dsk 20:SECRET.BIN").out, printed);
    // what srcpack writes stays in +3 DOS's user areas
    const run_result user_20 = run_in(dir, srcpack + " -dsk d.dsk 20:NEW.GEN", source);
    EXPECT_EQ(user_20.status, 1);
    EXPECT_EQ(user_20.err,
              srcpack + ": d.dsk: can't name a file 20:NEW.GEN on the disk: user area must be 0 to 15\n");
}

// An entry whose status is none a directory may hold: listed around, never written to.
TEST(SrcpackDisk, RefusesADirectoryWithAnEntryOfUnknownStatus)
{
    scratch_dir dir;
    const std::string srcunpack = srcunpack_command();
    ASSERT_EQ(run_in(dir, srcpack + " -dsk d.dsk A.GEN 2>/dev/null && " + srcpack + " -dsk d.dsk B.GEN 2>/dev/null", source)
                  .status,
              0);
    std::string image = read_file(dir / "d.dsk");
    image[DIRECTORY + 32] = 0x40;  // B.GEN's entry
    write_file(dir / "d.dsk", image);
    const run_result r = run_in(dir, srcpack + " -dsk d.dsk C.GEN", source);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err,
              srcpack + ": d.dsk: directory entry 1 has status 0x40: can't be trusted for writing\n");
    EXPECT_EQ(read_file(dir / "d.dsk"), image);
    EXPECT_EQ(folder_listing(dir), "d.dsk\n");
    const run_result l = run_in(dir, srcunpack + " -l d.dsk");
    EXPECT_EQ(l.status, 1);
    EXPECT_TRUE(l.out.starts_with("#1   0:A.GEN ")) << l.out;
    EXPECT_EQ(std::count(l.out.begin(), l.out.end(), '\n'), 1) << l.out;
    EXPECT_TRUE(l.err.ends_with(
        srcunpack + ": d.dsk: directory entry 1 has status 0x40: can't be trusted for writing\n"))
        << l.err;
}

// A file marked read-only on the disk is refused before standard input is read:
// nothing is echoed, and the image stays as it was.
TEST(SrcpackDisk, RefusesToReplaceAFileReadOnlyOnTheDisk)
{
    scratch_dir dir;
    SKIP_WITHOUT_DISK_TOOLS(dir);
    ASSERT_EQ(run_in(dir, srcpack + " -dsk d.dsk 3:PROG.GEN 2>/dev/null && cpmchattr -f pcw d.dsk r 3:PROG.GEN", source)
                  .status,
              0);
    const std::string image = read_file(dir / "d.dsk");
    const run_result r = run_in(dir, srcpack + " -dsk d.dsk 3:prog.gen", source);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, srcpack + ": d.dsk: 3:PROG.GEN is read-only on the disk\n");
    EXPECT_EQ(read_file(dir / "d.dsk"), image);
    EXPECT_EQ(folder_listing(dir), "d.dsk\n");
    // the same name in another user area is another file
    const run_result other = run_in(dir, srcpack + " -dsk d.dsk prog.gen 2>/dev/null", source);
    EXPECT_EQ(other.status, 0) << other.err;
    EXPECT_EQ(run_in(dir, "cpmls -f pcw d.dsk").out, "0:\nprog.gen\n\n3:\nprog.gen\n");
}

// Disks of other formats: a 720K disk that no longer fits its format description,
// or has none, and blank ibm720 and mgt800 images are no +3 disks to read or write.
TEST(SrcpackDisk, RefusesADiskOfAnotherFormat)
{
    scratch_dir dir;
    SKIP_WITHOUT_DISK_TOOLS(dir);
    const std::string srcunpack = srcunpack_command();
    write_file(dir / "note.txt", "a note\n");
    ASSERT_EQ(run_in(dir, "dskform -format pcw720 720.dsk >/dev/null && cpmcp -f cf2dd 720.dsk note.txt 0:NOTE.TXT"
                          " && dskform -format ibm720 ibm720.dsk >/dev/null && dskform -format mgt800 mgt800.dsk >/dev/null")
                  .status,
              0);
    const std::string pcw720 = read_file(dir / "720.dsk");
    std::string changed_id = pcw720;  // the last sector of the last track (79, side 1)
    changed_id[0x100 + (79 * 2 + 1) * 0x1300 + 0x18 + 8 * 8 + 2] = 0x19;
    write_file(dir / "changed-id.dsk", changed_id);
    std::string blanked = pcw720;
    std::fill_n(blanked.begin() + 0x200, 10, '\xE5');
    write_file(dir / "blanked.dsk", blanked);
    const std::string not_trusted = "not a +3 disk this program can trust: no format description, and 80 tracks, not 40";
    struct other_case {
        const char* image;
        std::string problem;
    } const cases[] = {
        {"changed-id.dsk", "damaged disk: unlike its format description, track 79 side 1 has no sector 9"},
        {"blanked.dsk", not_trusted},
        {"ibm720.dsk", not_trusted},
        {"mgt800.dsk", not_trusted},
    };
    for (const other_case& c : cases) {
        SCOPED_TRACE(c.image);
        const std::string image = c.image;
        const std::string before = read_file(dir / image);
        const run_result l = run_in(dir, srcunpack + " -l " + image);
        EXPECT_EQ(l.status, 1);
        EXPECT_EQ(l.out, "");
        EXPECT_EQ(l.err, srcunpack + ": " + image + ": " + c.problem + "\n");
        const run_result named = run_in(dir, srcunpack + " " + image + " NOTE.TXT");
        EXPECT_EQ(named.status, 1);
        EXPECT_TRUE(named.err.ends_with(srcunpack + ": " + image + ": " + c.problem + "\n"))
            << named.err;
        const run_result r = run_in(dir, srcpack + " -dsk " + image + " PROG.GEN", source);
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.err, srcpack + ": " + image + ": " + c.problem + "\n");
        EXPECT_TRUE(read_file(dir / image) == before) << "the image changed";
    }
    EXPECT_EQ(folder_listing(dir), "720.dsk\nblanked.dsk\nchanged-id.dsk\nibm720.dsk\nmgt800.dsk\nnote.txt\n");
    EXPECT_EQ(run_in(dir, "cpmls -f cf2dd blanked.dsk").out, "0:\nnote.txt\n");
}

}  // namespace

namespace {

const std::string srcunpack = srcunpack_command();

// A disk that cpmcp filled: the -p3 file of the source in user 0, the same in
// user 3 under another name, and a text file without a +3 DOS header.
struct filled_disk : scratch_dir {
    std::string printed;  // what srcunpack prints of the loose +3 DOS file

    filled_disk()
    {
        if (!has_disk_tools(*this))
            return;  // the test skips
        write_file(*this / "note.txt", "a note\n");
        EXPECT_EQ(run_in(*this, srcpack + " -p3 prog.p3 2>/dev/null && dskform -format pcw180 d.dsk >/dev/null"
                                          " && cpmcp -f pcw d.dsk prog.p3 0:PROG.GEN && cpmcp -f pcw d.dsk prog.p3 3:OTHER.GEN"
                                          " && cpmcp -f pcw d.dsk note.txt 0:NOTE.TXT",
                         source)
                      .status,
                  0);
        printed = run_in(*this, srcunpack + " prog.p3").out;
    }
};

TEST(SrcunpackDisk, PrintsTheOnlyFileOfADiskInBothLayouts)
{
    scratch_dir dir;
    SKIP_WITHOUT_DISK_TOOLS(dir);
    ASSERT_EQ(run_in(dir, srcpack + " -p3 prog.p3 2>/dev/null && dskform -format pcw180 d.dsk >/dev/null"
                                    " && cpmcp -f pcw d.dsk prog.p3 5:prog.gen && dsktrans -otype edsk d.dsk e.dsk >/dev/null",
                     source)
                  .status,
              0);
    const std::string printed = run_in(dir, srcunpack + " prog.p3").out;
    ASSERT_NE(printed, "");
    for (const char* image : {"d.dsk", "e.dsk"}) {
        SCOPED_TRACE(image);
        const run_result r = run_in(dir, srcunpack + " " + image);
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.out, printed);
        EXPECT_EQ(r.err, "\nConverting file: " + std::string(image) + "\nReading file from +3 disk\n\n");
    }
}

TEST(SrcunpackDisk, NamesAFileByNameUserOrPlace)
{
    filled_disk dir;
    SKIP_WITHOUT_DISK_TOOLS(dir);
    for (const char* name : {"PROG.GEN", "prog.gen", "0:Prog.Gen", "3:other.gen", "#1", "#2"}) {
        SCOPED_TRACE(name);
        const run_result r = run_in(dir, srcunpack + " d.dsk '" + name + "'");
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.out, dir.printed);
    }
    // the file of the name and user area only
    const run_result other_user = run_in(dir, srcunpack + " d.dsk other.gen");
    EXPECT_EQ(other_user.status, 1);
    EXPECT_EQ(other_user.out, "");
    EXPECT_TRUE(other_user.err.ends_with(srcunpack + ": d.dsk: no file called other.gen on the disk; srcunpack -l d.dsk "
                                                     "lists its files\n"))
        << other_user.err;
    const run_result headerless = run_in(dir, srcunpack + " d.dsk '#3'");
    EXPECT_EQ(headerless.status, 1);
    EXPECT_EQ(headerless.out, "");
    EXPECT_TRUE(headerless.err.ends_with(srcunpack + ": d.dsk: 0:NOTE.TXT has no +3 DOS header: not a GENS source file "
                                                     "from +3 DOS\n"))
        << headerless.err;
}

TEST(SrcunpackDisk, ListsTheFilesAndPrintsTheFirstGensSource)
{
    filled_disk dir;
    SKIP_WITHOUT_DISK_TOOLS(dir);
    // the record stream's length, as on a tape: the +3 DOS file less its header
    const std::string p3_length = std::to_string(read_file(dir / "prog.p3").size() - 128);
    const std::string padding(6 - p3_length.size(), ' ');
    const run_result l = run_in(dir, srcunpack + " -l d.dsk");
    EXPECT_EQ(l.status, 0) << l.err;
    EXPECT_EQ(l.out, "#1   0:PROG.GEN      " + padding + p3_length + "  +3 DOS header, GENS source by content\n"
                     "#2   3:OTHER.GEN     " + padding + p3_length + "  +3 DOS header, GENS source by content\n"
                     "#3   0:NOTE.TXT           7  no +3 DOS header\n");
    const run_result first = run_in(dir, srcunpack + " d.dsk");
    EXPECT_EQ(first.status, 0) << first.err;
    EXPECT_EQ(first.out, dir.printed);
}

// A damaged directory lists what it can and says so; a damaged or cut image is a
// message, at every length, never a crash.
TEST(SrcunpackDisk, ReportsDamagedDirectoriesAndImages)
{
    filled_disk dir;
    SKIP_WITHOUT_DISK_TOOLS(dir);
    std::string image = read_file(dir / "d.dsk");
    image[0x1500 + 2 * 32 + 16] = 2;  // NOTE.TXT's block is PROG.GEN's first
    write_file(dir / "bad.dsk", image);
    const run_result l = run_in(dir, srcunpack + " -l bad.dsk");
    EXPECT_EQ(l.status, 1);
    EXPECT_EQ(std::count(l.out.begin(), l.out.end(), '\n'), 3) << l.out;
    EXPECT_TRUE(l.err.ends_with(srcunpack + ": bad.dsk: damaged directory: block 2 is used twice\n")) << l.err;
    const run_result named = run_in(dir, srcunpack + " bad.dsk 3:OTHER.GEN");
    EXPECT_EQ(named.status, 1);
    EXPECT_EQ(named.out, dir.printed);
    EXPECT_TRUE(named.err.ends_with(srcunpack + ": bad.dsk: damaged directory: block 2 is used twice\n")) << named.err;

    // PROG.GEN's entry claims a second extent: the file cannot be read, the others can
    std::string gap = read_file(dir / "d.dsk");
    gap[0x1500 + 12] = 1;
    write_file(dir / "gap.dsk", gap);
    const run_result broken = run_in(dir, srcunpack + " gap.dsk PROG.GEN");
    EXPECT_EQ(broken.status, 1);
    EXPECT_EQ(broken.out, "");
    EXPECT_TRUE(broken.err.ends_with(srcunpack + ": gap.dsk: damaged directory: the extents of 0:PROG.GEN do not add up\n"))
        << broken.err;
    const run_result listed = run_in(dir, srcunpack + " -l gap.dsk");
    EXPECT_EQ(listed.status, 1);
    EXPECT_TRUE(listed.out.starts_with("#1   0:PROG.GEN ")) << listed.out;
    EXPECT_NE(listed.out.find("  damaged: its extents do not add up\n#2   3:OTHER.GEN "), std::string::npos) << listed.out;
    EXPECT_EQ(run_in(dir, srcunpack + " gap.dsk 3:OTHER.GEN").out, dir.printed);

    const std::string good = read_file(dir / "d.dsk");
    // from the signature's 8 bytes on: shorter, it is no disk image
    for (std::size_t size = 8; size < good.size(); size += 1999) {
        SCOPED_TRACE(size);
        write_file(dir / "cut.dsk", good.substr(0, size));
        const run_result r = run_in(dir, srcunpack + " -l cut.dsk");
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.out, "");
        EXPECT_NE(r.err, "");
        EXPECT_LT(r.status, 128) << "a crash";
    }
    write_file(dir / "cut.dsk", good.substr(0, 100000));
    const run_result cut = run_in(dir, srcunpack + " cut.dsk PROG.GEN");
    EXPECT_EQ(cut.status, 1);
    EXPECT_TRUE(cut.err.ends_with(srcunpack + ": cut.dsk: disk image cut short in track 20 side 0\n")) << cut.err;
}

}  // namespace
