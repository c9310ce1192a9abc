// srcpack -dsk in the Windows build under wine (SRCPACK_CMD; tests/run-windows):
// what the image had it keeps (attributes, a link to it), what protects it is
// obeyed, no other folder is needed, a Ctrl-C leaves it old or new and whole,
// and the messages are Linux's.
#include "scratch.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <sstream>
#include <string>

namespace {

namespace fs = std::filesystem;

const std::string srcpack = srcpack_command();
const std::string srcunpack = srcunpack_command();
const std::string source = "  NOP\n";

// How tests/run-windows runs wine's own programs (attrib), and where the build's helpers are.
std::string wine() { return std::getenv("WINE_CMD") != nullptr ? std::getenv("WINE_CMD") : "wine"; }
std::string windows_build() { return std::getenv("WINDOWS_BUILD_DIR") != nullptr ? std::getenv("WINDOWS_BUILD_DIR") : ""; }

std::string attributes(const scratch_dir& dir, const char* file)
{
    return run_in(dir, wine() + " attrib " + file + " | cut -c1-12").out;
}

TEST(WindowsDisk, AttributesAndLinksAreKept)
{
    SKIP_UNLESS_WINDOWS_BUILD();
    scratch_dir dir;
    ASSERT_EQ(run_in(dir, srcpack + " -dsk d.dsk A.GEN 2>/dev/null", source).status, 0);
    const std::string before = read_file(dir / "d.dsk");

    ASSERT_EQ(run_in(dir, wine() + " attrib +r d.dsk").status, 0);
    const run_result refused = run_in(dir, srcpack + " -dsk d.dsk B.GEN", source);
    EXPECT_EQ(refused.status, 1);
    EXPECT_TRUE(refused.err.ends_with(": d.dsk: the image is read-only\n")) << refused.err;
    EXPECT_EQ(read_file(dir / "d.dsk"), before);
    ASSERT_EQ(run_in(dir, wine() + " attrib -r +h d.dsk").status, 0);
    const std::string hidden = attributes(dir, "d.dsk");
    ASSERT_NE(hidden.find('H'), std::string::npos) << hidden;
    ASSERT_EQ(run_in(dir, srcpack + " -dsk d.dsk B.GEN 2>/dev/null", source).status, 0);
    EXPECT_EQ(attributes(dir, "d.dsk"), hidden);

    // a link stays one, and the file it names is the one replaced
    fs::create_symlink("d.dsk", dir / "link.dsk");
    ASSERT_EQ(run_in(dir, srcpack + " -dsk link.dsk C.GEN 2>/dev/null", source).status, 0);
    EXPECT_TRUE(fs::is_symlink(dir / "link.dsk"));
    EXPECT_NE(run_in(dir, srcunpack + " -l d.dsk").out.find("0:C.GEN"), std::string::npos);
    EXPECT_EQ(run_in(dir, "ls").out, "d.dsk\nlink.dsk\n");
}

// The image is built in memory and written beside itself: TMP and TEMP do not matter.
TEST(WindowsDisk, NeedsNoTemporaryFolder)
{
    SKIP_UNLESS_WINDOWS_BUILD();
    scratch_dir dir;
    for (const char* tmp : {"Z:\\\\no\\\\such\\\\folder", ""}) {
        SCOPED_TRACE(tmp);
        const run_result r = run_in(dir, std::string("TMP='") + tmp + "' TEMP='" + tmp + "' WINEDEBUG=-all " + srcpack
                                             + " -dsk d.dsk PROG.GEN", source);
        EXPECT_EQ(r.status, 0) << r.err;
    }
    EXPECT_NE(run_in(dir, srcunpack + " -l d.dsk").out.find("0:PROG.GEN"), std::string::npos);
}

// A full disk says so in Linux's words, for a tape and for a disk image; CI runs
// as root, and the test mounts a file system of 64 KiB for it.
TEST(WindowsDisk, AFullDiskSaysSo)
{
    SKIP_UNLESS_WINDOWS_BUILD();
    scratch_dir dir;
    fs::create_directory(dir / "small");
    if (run_in(dir, "mount -t tmpfs -o size=64k tmpfs small 2>/dev/null").status != 0)
        GTEST_SKIP() << "no tmpfs could be mounted here (the test needs root)";
    std::string lines;  // 56,800 bytes of records: they fit the tape, not the room left beside 16 KiB
    for (int i = 0; i < 800; ++i)
        lines += "  DEFM \"" + std::string(60, 'x') + "\"\n";
    const run_result tape = run_in(dir, "cd small && head -c 16384 /dev/zero > pad && " + srcpack
                                            + " -z80 full.tap; s=$?; rm pad; exit $s", lines);
    // a new disk image, larger than the room left
    const run_result disk = run_in(dir, "rm -f small/full.tap && head -c 40000 /dev/zero > small/filler && cd small && "
                                            + srcpack + " -dsk d.dsk B.GEN", source);
    const std::string left = run_in(dir, "ls small").out;
    run_in(dir, "umount small");
    EXPECT_EQ(tape.status, 1);
    EXPECT_TRUE(tape.err.ends_with(": can't write full.tap: No space left on device\n")) << tape.err;
    EXPECT_EQ(disk.status, 1);
    EXPECT_TRUE(disk.err.ends_with(": can't write d.dsk: No space left on device\n")) << disk.err;
    EXPECT_EQ(left, "filler\n") << "a temporary file stayed";
}

// The short 8.3 name that Windows gives the file called name in dir, from
// dir /x; the name itself where it has none.
std::string short_name(const scratch_dir& dir, const std::string& name)
{
    std::istringstream listing(run_in(dir, wine() + " cmd /c 'dir /x' 2>/dev/null").out);
    std::string line;
    while (std::getline(listing, line)) {
        while (!line.empty() && (line.back() == '\r' || line.back() == ' '))
            line.pop_back();
        if (!line.ends_with(" " + name))
            continue;
        std::istringstream words(line.substr(0, line.size() - name.size()));
        std::string word, last;
        while (words >> word)
            last = word;
        if (last.find('~') != std::string::npos)
            return last;
    }
    return name;
}

// Runs at once on one image take turns however each spells its path (its
// folder, a link to that folder, the folder's short 8.3 name, another case),
// on an image that is not there yet and on one that is: no file is lost.
TEST(WindowsDisk, RunsOnOneImageTakeTurnsHoweverItsPathIsSpelt)
{
    SKIP_UNLESS_WINDOWS_BUILD();
    scratch_dir dir;
    fs::create_directory(dir / "realfolder");
    fs::create_directory_symlink("realfolder", dir / "lnk");
    write_file(dir / "prog.asm", source);
    const std::string short_folder = short_name(dir, "realfolder");
    EXPECT_NE(short_folder, "realfolder") << "no short name: that spelling is not tried";
    const std::string spellings[] = {"realfolder", "lnk", short_folder, "REALFOLDER", "realfolder", "lnk", short_folder, "RealFolder"};
    // a race lost only now and then: three images
    for (const std::string image : {"a.dsk", "b.dsk", "c.dsk"})
        for (const std::string round : {"MISSING", "THERE"}) {
            SCOPED_TRACE(image + " " + round);
            std::string together;
            for (int i = 0; i < 8; ++i)
                together += srcpack + " -q -dsk '" + spellings[i] + "\\" + image + "' " + round + std::to_string(i)
                            + ".GEN < prog.asm & ";
            const run_result all = run_in(dir, together + "wait");
            EXPECT_EQ(all.err, "");
            const std::string listed = run_in(dir, srcunpack + " -l realfolder/" + image).out;
            for (int i = 0; i < 8; ++i)
                EXPECT_NE(listed.find("0:" + round + std::to_string(i) + ".GEN"), std::string::npos) << i << "\n" << listed;
        }
    // a tape added to, the same way (each file named apart: -a replaces a namesake)
    std::string together;
    for (int i = 0; i < 6; ++i)
        together += srcpack + " -q -n T" + std::to_string(i) + " -a -z80 '" + spellings[i] + "\\t.tap' < prog.asm & ";
    const run_result all = run_in(dir, together + "wait");
    EXPECT_EQ(all.err, "");
    const std::string listed = run_in(dir, srcunpack + " -l realfolder/t.tap").out;
    EXPECT_EQ(std::count(listed.begin(), listed.end(), '\n'), 6) << listed;
}

// A +3 disk of 12 MB (two sides of 102 tracks of 29 sectors of 2K), so that its
// writing lasts long enough for a Ctrl-C to come in the middle of it.
std::string large_disk()
{
    constexpr int TRACKS = 102, SIDES = 2, SECTORS = 29, SIZE_CODE = 4, SECTOR_SIZE = 128 << SIZE_CODE;
    constexpr int TRACK_SIZE = 256 + SECTORS * SECTOR_SIZE;
    std::string image(256, '\0');
    image.replace(0, 34, "MV - CPCEMU Disk-File\r\nDisk-Info\r\n");
    image[0x30] = static_cast<char>(TRACKS);
    image[0x31] = static_cast<char>(SIDES);
    image[0x32] = static_cast<char>(TRACK_SIZE & 0xFF);
    image[0x33] = static_cast<char>(TRACK_SIZE >> 8);
    for (int t = 0; t < TRACKS; ++t)
        for (int s = 0; s < SIDES; ++s) {
            std::string track(256, '\0');
            track.replace(0, 12, "Track-Info\r\n");
            track[0x10] = static_cast<char>(t);
            track[0x11] = static_cast<char>(s);
            track[0x14] = SIZE_CODE;
            track[0x15] = SECTORS;
            track[0x16] = 0x52;
            track[0x17] = static_cast<char>(0xE5);
            for (int k = 0; k < SECTORS; ++k) {
                track[0x18 + 8 * k] = static_cast<char>(t);
                track[0x19 + 8 * k] = static_cast<char>(s);
                track[0x1A + 8 * k] = static_cast<char>(k + 1);
                track[0x1B + 8 * k] = SIZE_CODE;
            }
            std::string data(SECTORS * SECTOR_SIZE, static_cast<char>(0xE5));
            if (t == 0 && s == 0)  // +3 format, sides in turn, 1 reserved track, 2K blocks, 2 directory blocks
                data.replace(0, 10, std::string{0, 1, TRACKS, SECTORS, SIZE_CODE, 1, 4, 2, 0x2A, 0x52});
            image += track + data;
        }
    return image;
}

// Ctrl-C as soon as the temporary file appears: no temporary file stays, and
// either the Ctrl-C came before the new image began to move over the old one,
// which is left as it was, and the exit code is STATUS_CONTROL_C_EXIT
// (0xC000013A; wine passes its low byte on, 58); or it came later (a loaded
// machine is slow to deliver it), and the run ended on its own: the new image
// in place, whole, and the run's own status, 0. Both, whatever the timing.
TEST(WindowsDisk, CtrlCLeavesTheImageOldOrNewAndWhole)
{
    SKIP_UNLESS_WINDOWS_BUILD();
    const fs::path helper = fs::path(windows_build()) / "ctrl_c.exe";
    if (!fs::exists(helper))
        GTEST_SKIP() << "no ctrl_c.exe in WINDOWS_BUILD_DIR";
    scratch_dir dir;
    const std::string old_image = large_disk();
    // the .exe after the wine command, as a Windows path for the helper to start
    std::string program = "Z:" + srcpack.substr(srcpack.rfind(' ') + 1);
    for (char& c : program)
        c = c == '/' ? '\\' : c;
    int old_ones = 0, new_ones = 0;
    for (int attempt = 0; attempt < 4; ++attempt) {
        SCOPED_TRACE(attempt);
        write_file(dir / "d.dsk", old_image);
        const run_result r = run_in(dir, wine() + " " + quoted(helper) + " . d.dsk. '" + program + "' -dsk d.dsk NEW.GEN", source);
        EXPECT_EQ(run_in(dir, "ls").out, "d.dsk\n");
        const std::string image = read_file(dir / "d.dsk");
        if (image == old_image) {
            ++old_ones;
            EXPECT_EQ(r.status, 58) << r.out << r.err;
            EXPECT_EQ(r.out, "sent C000013A\n");
            continue;
        }
        ++new_ones;
        EXPECT_EQ(r.status, 0) << r.out << r.err;
        EXPECT_TRUE(r.out == "sent 0\n" || r.out == "not sent 0\n") << r.out;
        const run_result listed = run_in(dir, srcunpack + " -l d.dsk");
        EXPECT_EQ(listed.status, 0) << listed.err;
        EXPECT_NE(listed.out.find("0:NEW.GEN"), std::string::npos) << listed.out;
    }
    std::cout << "Ctrl-C left the old image " << old_ones << " times and the new one " << new_ones << " times\n";
}

}  // namespace
