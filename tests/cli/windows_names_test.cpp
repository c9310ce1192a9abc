// The Windows build under wine (SRCPACK_CMD, SRCUNPACK_CMD): a path is exactly
// the one typed, in Unicode and however long, and a name that Windows would
// turn into a device or a stream is refused before anything is read or written.
#include "scratch.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <string>

namespace {

namespace fs = std::filesystem;

const std::string srcpack = srcpack_command();
const std::string srcunpack = srcunpack_command();
const std::string source = "  NOP\n";

// Every run is bounded: a device taken for a file would wait for ever.
std::string bounded(const std::string& command) { return "timeout 60 " + command; }

TEST(WindowsNames, UnicodeNamesAreTheFilesTyped)
{
    SKIP_UNLESS_WINDOWS_BUILD();
    scratch_dir dir;
    write_file(dir / "out.tap", "a user's file");
    write_file(dir / "c.dsk", "another user's file");
    for (const char* name : {"\xEF\xBD\x8Fut.tap" /* a full-width o */, "\xD0\x96.tap" /* Cyrillic Zhe */}) {
        SCOPED_TRACE(name);
        const run_result r = run_in(dir, bounded(srcpack + " -z80 '" + name + "'"), source);
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_TRUE(fs::exists(dir / name));
    }
    const run_result disk = run_in(dir, bounded(srcpack + " -dsk '\xC4\x89.dsk' PROG.GEN"), source);  // c with a circumflex
    EXPECT_EQ(disk.status, 0) << disk.err;
    EXPECT_TRUE(fs::exists(dir / "\xC4\x89.dsk"));
    EXPECT_EQ(read_file(dir / "out.tap"), "a user's file");
    EXPECT_EQ(read_file(dir / "c.dsk"), "another user's file");

    // the tape name is the UTF-8 bytes, as on Linux
    ASSERT_EQ(run_in(dir, bounded(srcpack + " -z80 '\xC3\xA9.tap'"), source).status, 0);
    EXPECT_EQ(read_file(dir / "\xC3\xA9.tap").substr(4, 6), "\xC3\xA9.tap");
    // a disk name outside ASCII is refused, not taken for A.GEN
    const run_result wide = run_in(dir, bounded(srcpack + " -dsk '\xC4\x89.dsk' '\xEF\xBD\x81.GEN'"), source);
    EXPECT_EQ(wide.status, 1);
    EXPECT_NE(wide.err.find("byte 0xEF is not allowed in a file name"), std::string::npos) << wide.err;
}

TEST(WindowsNames, LongPathsWorkAndKeepTheSameFileCheck)
{
    SKIP_UNLESS_WINDOWS_BUILD();
    scratch_dir dir;
    const std::string part(120, 'd');
    fs::create_directories(dir / part / part);
    const std::string folder = part + "\\" + part + "\\";  // 242 characters, and the folder's own path before
    ASSERT_EQ(run_in(dir, bounded(srcpack + " -z80 '" + folder + "out.tap'"), source).status, 0);
    const fs::path tape = dir / part / part / "out.tap";
    const std::string made = read_file(tape);
    EXPECT_FALSE(made.empty());

    const run_result same = run_in(dir, bounded(srcpack + " -z80 '" + folder + "out.tap' < '" + part + "/" + part + "/out.tap'"));
    EXPECT_EQ(same.status, 1);
    EXPECT_NE(same.err.find("it is standard input"), std::string::npos) << same.err;
    const run_result err = run_in(dir, bounded(srcpack + " -z80 '" + folder + "out.tap' 2>> '" + part + "/" + part + "/out.tap'"), source);
    EXPECT_EQ(err.status, 1);
    EXPECT_EQ(read_file(tape).substr(0, made.size()), made);

    const run_result disk = run_in(dir, bounded(srcpack + " -dsk '" + folder + "disk.dsk' PROG.GEN"), source);
    EXPECT_EQ(disk.status, 0) << disk.err;
    const run_result back = run_in(dir, bounded(srcunpack + " '" + folder + "disk.dsk'"));
    EXPECT_EQ(back.out, "\tNOP\n") << back.err;
    std::string left;
    for (const fs::directory_entry& e : fs::directory_iterator(dir / part / part))
        left += e.path().filename().string() + "\n";
    EXPECT_EQ(left.size(), std::string("out.tap\ndisk.dsk\n").size()) << left;
}

// Each name, with every way a program opens or makes a file: refused at once,
// nothing made, nothing read from the keyboard or a port.
TEST(WindowsNames, NamesOfDevicesAndStreamsAreRefused)
{
    SKIP_UNLESS_WINDOWS_BUILD();
    const struct {
        const char* name;
        const char* what;
    } names[] = {
        {"nul.tap", "device"}, {"Nul.TAP", "device"}, {"nul .tap", "device"}, {"sub\\nul.tap", "device"},
        {"NUL.tap.txt", "device"}, {"con.tap", "device"}, {"com1.txt", "device"}, {"LPT9.dsk", "device"},
        {"conin$.tap", "device"}, {"COM\xC2\xB9.tap", "device"}, {"aux.", "device"}, {"con .C.C.asm", "device"},
        {"COM0.tap", "device"}, {"lpt0.x", "device"},
        {"out.tap:hidden", "stream"}, {"disk.dsk::$DATA", "stream"},
    };
    const std::string commands[] = {srcpack + " -p3 ", srcpack + " -z80 ", srcpack + " -xzx ", srcpack + " -dsk ",
                                    srcunpack + " ", srcunpack + " -l "};
    for (const auto& n : names) {
        for (const std::string& command : commands) {
            SCOPED_TRACE(command + n.name);
            scratch_dir dir;
            std::filesystem::create_directory(dir / "sub");
            const std::string tail = command == srcpack + " -dsk " ? " PROG.GEN" : "";
            const run_result r = run_in(dir, bounded(command + "'" + n.name + "'" + tail), source);
            EXPECT_EQ(r.status, 1);
            EXPECT_TRUE(r.err.ends_with(std::string(": ") + n.name + ": names a " + n.what + " on Windows, not a file\n"))
                << r.err;
            EXPECT_EQ(run_in(dir, "ls -A | grep -v '^\\.std'").out, "sub\n");
        }
    }
}

// A device named as one is what the user asked for, as /dev/null is on Linux;
// -dsk takes regular files only.
TEST(WindowsNames, ADeviceNamedAsOneIsThatDevice)
{
    SKIP_UNLESS_WINDOWS_BUILD();
    scratch_dir dir;
    for (const char* device : {"NUL", "nul", "\\\\.\\NUL", "NUL:", "nul:"}) {
        SCOPED_TRACE(device);
        const run_result quiet = run_in(dir, bounded(srcpack + " -z80 '" + device + "'"), "LONG " + std::string(100, 'x') + "\n");
        EXPECT_EQ(quiet.status, 0) << quiet.err;
        EXPECT_NE(quiet.err.find("is longer than 79 bytes"), std::string::npos) << quiet.err;
        const run_result disk = run_in(dir, bounded(srcpack + " -dsk '" + device + "' PROG.GEN"), source);
        EXPECT_EQ(disk.status, 1);
        EXPECT_NE(disk.err.find("not a disk image"), std::string::npos) << disk.err;
    }
    EXPECT_EQ(run_in(dir, "ls").out, "");
}

// A \\.\ path of a file on a drive (the same with slashes) is that file: it
// is checked as any other (never the input it would destroy), and a disk image
// or a tape given so is read and changed as any other.
TEST(WindowsNames, ADrivesFileThroughTheDevicePrefixIsThatFile)
{
    SKIP_UNLESS_WINDOWS_BUILD();
    scratch_dir dir;
    std::string folder = "Z:" + dir.path().string();
    for (char& c : folder)
        c = c == '/' ? '\\' : c;
    for (const std::string& prefix : {"\\\\.\\" + folder + "\\", "//./" + dir.path().string().insert(0, "Z:") + "/"}) {
        SCOPED_TRACE(prefix);
        write_file(dir / "in.tap", "a user's source");
        const run_result same = run_in(dir, bounded(srcpack + " -z80 '" + prefix + "in.tap' < in.tap"));
        EXPECT_EQ(same.status, 1);
        EXPECT_TRUE(same.err.ends_with(": won't overwrite " + prefix + "in.tap: it is standard input\n")) << same.err;
        EXPECT_EQ(read_file(dir / "in.tap"), "a user's source");

        std::filesystem::remove(dir / "d.dsk");
        std::filesystem::remove(dir / "t.tap");
        for (const char* name : {"A.GEN", "B.GEN"}) {
            const run_result disk = run_in(dir, bounded(srcpack + " -dsk '" + prefix + "d.dsk' " + name), source);
            EXPECT_EQ(disk.status, 0) << disk.err;
            const run_result tape = run_in(dir, bounded(srcpack + " -n " + name + " -a -z80 '" + prefix + "t.tap'"), source);
            EXPECT_EQ(tape.status, 0) << tape.err;
        }
        EXPECT_NE(run_in(dir, srcunpack + " -l '" + prefix + "d.dsk'").out.find("0:B.GEN"), std::string::npos);
        const run_result listed = run_in(dir, srcunpack + " -l t.tap");
        EXPECT_NE(listed.out.find("#2   Bytes            \"B.GEN     \""), std::string::npos) << listed.out << listed.err;
        EXPECT_EQ(run_in(dir, "ls").out, "d.dsk\nin.tap\nt.tap\n");
    }
}

// The Windows path of the program that a command of the tests runs, for cmd to start.
std::string windows_path_of(const std::string& command)
{
    std::string path = "Z:" + command.substr(command.rfind(' ') + 1);
    for (char& c : path)
        c = c == '/' ? '\\' : c;
    return path;
}

// On a console (wine gives one on a terminal, here script's) whose code page is
// cmd's default, 437: what is UTF-8 reads as typed, a byte that is none (GENS's
// 0xA9) shows as it always did, and standard output keeps its place after the
// progress. Redirected, standard error is the bytes as they are.
TEST(WindowsNames, AConsoleShowsUnicodeAtAnyCodePage)
{
    SKIP_UNLESS_WINDOWS_BUILD();
    scratch_dir dir;
    if (run_in(dir, "command -v script").status != 0)
        GTEST_SKIP() << "script is not installed (Debian package bsdutils)";
    write_file(dir / "p.asm", "  DEFM \"\xA9\" ; x\n  LD A,1 ; caf\xC3\xA9\n");
    const std::string wine = std::getenv("WINE_CMD") != nullptr ? std::getenv("WINE_CMD") : "wine";
    const run_result shown = run_in(dir, "script -qc \"" + wine + " cmd /c 'chcp 437 >nul & " + windows_path_of(srcpack)
                                             + " -c -z80 \xC3\xA9\xE2\x82\xAC.tap < p.asm & " + windows_path_of(srcunpack)
                                             + " \xC3\xA9\xE2\x82\xAC.tap'\" /dev/null");
    std::string screen;  // without the console's CR and its escape sequences
    for (std::size_t i = 0; i < shown.out.size(); ++i) {
        if (shown.out[i] == '\x1B') {
            while (i < shown.out.size() && !std::isalpha(static_cast<unsigned char>(shown.out[i])))
                ++i;
        } else if (shown.out[i] != '\r') {
            screen += shown.out[i];
        }
    }
    EXPECT_NE(screen.find("\nConverting to file: \xC3\xA9\xE2\x82\xAC.tap\n"), std::string::npos) << screen;
    EXPECT_NE(screen.find("caf\xC3\xA9\n"), std::string::npos) << screen;
    EXPECT_NE(screen.find("\"\xE2\x8C\x90\""), std::string::npos) << screen;  // 0xA9 at code page 437
    EXPECT_EQ(screen.find("\xE2\x94\x9C\xE2\x8C\x90"), std::string::npos) << screen;  // the bytes of "é" at 437
    const std::size_t progress = screen.find("Reading file from Z80\n\n");
    EXPECT_NE(progress, std::string::npos) << screen;
    EXPECT_NE(screen.find("DEFM", progress), std::string::npos) << screen;

    const run_result redirected = run_in(dir, srcpack + " -c -z80 '\xC3\xA9\xE2\x82\xAC.tap' < p.asm");
    EXPECT_EQ(redirected.status, 0) << redirected.err;
    EXPECT_NE(redirected.err.find("Converting to file: \xC3\xA9\xE2\x82\xAC.tap\n"), std::string::npos) << redirected.err;
    EXPECT_NE(redirected.err.find("\"\xA9\""), std::string::npos) << hex(redirected.err);
}

}  // namespace

namespace {

// Two files on two volumes without serial numbers (wine's view of tmpfs), with
// the same number within each: not the same file, so the run goes on. CI runs
// as root, and the test mounts the two.
TEST(WindowsNames, FilesOfTwoVolumesWithoutSerialsAreTwoFiles)
{
    SKIP_UNLESS_WINDOWS_BUILD();
    scratch_dir dir;
    fs::create_directory(dir / "one");
    fs::create_directory(dir / "two");
    if (run_in(dir, "mount -t tmpfs tmpfs one 2>/dev/null && mount -t tmpfs tmpfs two 2>/dev/null").status != 0) {
        run_in(dir, "umount one 2>/dev/null");
        GTEST_SKIP() << "no tmpfs could be mounted here (the test needs root)";
    }
    write_file(dir / "two" / "prog.asm", source);
    write_file(dir / "one" / "out.tap", "an old tape");
    const std::string numbers = run_in(dir, "stat -c %i one/out.tap two/prog.asm").out;
    const run_result r = run_in(dir, bounded(srcpack + " -z80 one/out.tap < two/prog.asm"));
    const std::string made = read_file(dir / "one" / "out.tap");
    run_in(dir, "umount one two");
    EXPECT_EQ(r.status, 0) << r.err << "(file numbers " << numbers << ")";
    EXPECT_TRUE(made.starts_with(std::string("\x13\x00\x00\x03", 4))) << hex(made);
}

}  // namespace
