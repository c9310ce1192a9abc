// Names read from a medium are untrusted bytes: every message and listing that
// shows one passes it through the same filter (\xHH for all but 0x20-0x7E and
// for the backslash), so that a crafted name never reaches the terminal raw and
// two different names never look the same. +3 DOS names match as +3 DOS
// matches them, without regard to case.
#include "scratch.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

namespace {

const std::string srcpack = srcpack_command();
const std::string srcunpack = srcunpack_command();

const std::string source = "START  LD A,1\n  RET\n";
const std::string printed = "START\tLD\tA,1\n\tRET\n";

// A +3 disk as srcpack makes it: 40 tracks of 9 sectors with IDs 1-9 in order,
// so the directory (track 1, the reserved track's successor) is one run of bytes.
constexpr std::size_t DIRECTORY_AT = 0x100 + 0x1300 + 0x100;
constexpr std::size_t FIRST_BLOCK_AT = DIRECTORY_AT + 4 * 512;  // block 2, after the directory's two
constexpr std::size_t ENTRY_SIZE = 32;
constexpr std::size_t NAME_AT = 1;
constexpr std::size_t RC_AT = 15;

std::string make_disk(const scratch_dir& dir, const std::vector<std::string>& names)
{
    for (const std::string& name : names)
        EXPECT_EQ(run_in(dir, srcpack + " -dsk d.dsk " + name + " 2>/dev/null", source).status, 0) << name;
    return read_file(dir / "d.dsk");
}

// True when every byte is printable ASCII, a line feed, or the bell that opens a warning.
bool is_terminal_safe(const std::string& text)
{
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto b = static_cast<unsigned char>(text[i]);
        const bool bell_opening = b == '\a' && (i == 0 || text[i - 1] == '\n');
        if ((b < 0x20 || b > 0x7E) && b != '\n' && !bell_opening)
            return false;
    }
    return true;
}

// The name a terminal's title would be set by, if it got through: ESC ] 2 ; ... BEL,
// with 0x9B (CSI on 8-bit terminals) and a backslash.
const std::string evil = "\x1B]2;own\x07\x9B\\";
const std::string evil_shown = "\\x1B]2;own\\x07\\x9B\\x5C";

TEST(UntrustedNames, EveryMessageAndListingShowsThemThroughTheFilter)
{
    scratch_dir dir;
    // a tape whose header name is crafted, so that its checksum fails as well
    ASSERT_EQ(run_in(dir, srcpack + " -z80 t.tap 2>/dev/null", source).status, 0);
    std::string tap = read_file(dir / "t.tap");
    tap.replace(4, evil.size(), evil);
    write_file(dir / "evil.tap", tap);
    tap.replace(4, 10, "a\x7F" "b       ");  // DEL, a control byte as well
    write_file(dir / "del.tap", tap);

    // disk files: one without its +3 DOS header, one whose extents do not add up
    SKIP_WITHOUT_DISK_TOOLS(dir);
    std::string disk = make_disk(dir, {"AAAAAAAA.GEN", "BBBBBBBB.GEN"});
    const std::string disk_evil = "\x1B]2;\x07\x9B\\";  // 8 bytes: the whole name field
    disk.replace(DIRECTORY_AT + NAME_AT, disk_evil.size(), disk_evil);
    disk.replace(DIRECTORY_AT + ENTRY_SIZE + NAME_AT, disk_evil.size(), disk_evil);
    disk[DIRECTORY_AT + ENTRY_SIZE + NAME_AT + 7] = 'B';  // the second one differs in its last byte
    disk[FIRST_BLOCK_AT] = 'X';                           // PLUS3DOS no more
    write_file(dir / "headerless.dsk", disk);
    disk[DIRECTORY_AT + ENTRY_SIZE + RC_AT] = static_cast<char>(0x90);  // more records than an extent holds
    write_file(dir / "damaged.dsk", disk);
    // a name's bit 7 is an attribute (0x9B is 0x1B there), and ] and ; may not stand in a name
    const std::string disk_shown = "\\x1B\\x5D2\\x3B\\x07\\x1B\\x5C";

    struct message_case {
        const char* what;
        std::string command;
        std::string shown;  // what stands in the output for the crafted name
        int status = 1;
    };
    const message_case cases[] = {
        {"tape checksum warning", srcunpack + " evil.tap '#1'", evil_shown},
        {"tape listing", srcunpack + " -l evil.tap", evil_shown, 0},
        {"DEL in a tape's warning", srcunpack + " del.tap '#1'", "\"a\\x7Fb       \""},
        {"DEL in a tape listing", srcunpack + " -l del.tap", "\"a\\x7Fb       \"", 0},
        {"disk file without a +3 DOS header", srcunpack + " headerless.dsk '#1'", disk_shown + "A.GEN"},
        {"disk listing", srcunpack + " -l headerless.dsk", disk_shown + "A.GEN", 0},
        {"damaged extents, read", srcunpack + " damaged.dsk '#2'", disk_shown + "B.GEN"},
        {"damaged extents, written", srcpack + " -dsk damaged.dsk NEW.GEN", disk_shown + "B.GEN"},
    };
    for (const message_case& c : cases) {
        SCOPED_TRACE(c.what);
        const run_result r = run_in(dir, c.command, source);
        EXPECT_EQ(r.status, c.status);
        const std::string said = c.command.starts_with(srcunpack + " -l") ? r.out + r.err : r.err;
        EXPECT_TRUE(is_terminal_safe(said)) << hex(said);
        EXPECT_NE(said.find(c.shown), std::string::npos) << said;
    }
}

// A shell word of any bytes, each written in octal for printf.
std::string word_of(const std::string& bytes)
{
    std::string word = "\"$(printf '";
    for (const char c : bytes) {
        char octal[8];
        std::snprintf(octal, sizeof octal, "\\%03o", static_cast<unsigned char>(c));
        word += octal;
    }
    return word + "')\"";
}

// Bytes typed on the command line reach the terminal as typed where they are
// text, UTF-8 included, and as \xHH where they are a control byte or no
// UTF-8; -t's fields keep the strict filter of names from media.
TEST(UntrustedNames, TypedPathsAndNamesShowTheirControlBytesAsHex)
{
    scratch_dir dir;
    ASSERT_EQ(run_in(dir, srcpack + " -q -n prog -z80 x.tap", source).status, 0);
    const bool on_windows = testing_foreign_build();
    const std::string red = "\x1B[31mred.tap", title = "\x1B]2;own\x07.tap", e_acute = "\xC3\xA9.tap";
    if (!on_windows)  // Windows allows no control byte in a name
        write_file(dir / red, read_file(dir / "x.tap"));
    write_file(dir / e_acute, read_file(dir / "x.tap"));
    struct typed_case {
        const char* what;
        std::string command;
        std::string shown;  // a line of the output or standard error, whole
        bool linux_only = false;
    };
    const typed_case cases[] = {
        {"a missing medium", srcunpack + " " + word_of(title), srcunpack + ": can't open \\x1B]2;own\\x07.tap\n"},
        // Windows takes no control byte in a name at all
        {"its reason", srcunpack + " " + word_of(title),
         srcunpack + ": \\x1B]2;own\\x07.tap: " + (on_windows ? "Invalid argument\n" : "No such file or directory\n")},
        {"the progress line", srcunpack + " " + word_of(title), "Converting file: \\x1B]2;own\\x07.tap\n"},
        {"-l's line for each medium", srcunpack + " -l x.tap " + word_of(red), "==> \\x1B[31mred.tap <==\n", true},
        {"a NAME to choose", srcunpack + " x.tap " + word_of("x\x1B[2J"),
         srcunpack + ": x.tap: no file called x\\x1B[2J on the tape; srcunpack -l x.tap lists its files\n"},
        {"a TR-DOS name", srcpack + " -trd d.trd " + word_of("x\x1B[2J"),
         srcpack + ": d.trd: can't name a file x\\x1B[2J on the disk: byte 0x1B is not allowed in a file name\n"},
        {"a file that cannot be made", srcpack + " -z80 " + word_of("no/\x1B[2J.tap"),
         srcpack + ": can't create no/\\x1B[2J.tap\n", true},
        // on Windows the arguments are Unicode: bytes that are no UTF-8 never reach the program
        {"DEL, a C1 control, bytes that are no UTF-8", srcunpack + " " + word_of("a\x7F\xC2\x9B\xFF\xC0\xAF.tap"),
         srcunpack + ": can't open a\\x7F\\xC2\\x9B\\xFF\\xC0\\xAF.tap\n", true},
        {"DEL and a C1 control", srcunpack + " " + word_of("a\x7F\xC2\x9B.tap"), srcunpack + ": can't open a\\x7F\\xC2\\x9B.tap\n"},
        {"UTF-8 and a backslash as typed", srcunpack + " " + word_of("\xC3\xA9\\no.tap"), srcunpack + ": can't open \xC3\xA9\\no.tap\n"},
        {"-x's line", srcunpack + " -x " + word_of(e_acute), e_acute + " #1 \"prog      \" -> prog.asm\n"},
        {"-x into a folder of a control byte", srcunpack + " -x -d " + word_of("o\tut") + " x.tap",
         srcunpack + ": can't write o\\x09ut/prog.asm: No such file or directory\n", true},
        {"-t keeps the strict filter", srcunpack + " -t " + word_of(e_acute), "\\xC3\\xA9.tap\t1\tBytes\tprog\t33975\t22\tGENS source\n"},
    };
    for (const typed_case& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.linux_only && on_windows)
            continue;
        std::filesystem::remove(dir / "prog.asm");
        const run_result r = run_in(dir, c.command);
        const std::string said = r.out + r.err;
        EXPECT_NE(("\n" + said).find("\n" + c.shown), std::string::npos) << said;
        for (std::size_t i = 0; i < said.size(); ++i) {
            const auto b = static_cast<unsigned char>(said[i]);
            const bool c1 = b == 0xC2 && i + 1 < said.size() && static_cast<unsigned char>(said[i + 1]) < 0xA0;
            EXPECT_TRUE((b >= 0x20 || b == '\n' || b == '\t') && b != 0x7F && !c1) << "byte " << i << " of " << hex(said);
        }
    }
}

TEST(UntrustedNames, DiskNamesMatchWithoutCaseAndNeverListAlike)
{
    scratch_dir dir;
    SKIP_WITHOUT_DISK_TOOLS(dir);
    std::string disk = make_disk(dir, {"PROG.GEN", "A.GEN", "AXB.GEN", "A.XY"});
    disk.replace(DIRECTORY_AT + NAME_AT, 4, "prog");  // other tools store lower case
    disk.replace(DIRECTORY_AT + NAME_AT + 8, 3, "gen");
    disk[DIRECTORY_AT + 2 * ENTRY_SIZE + NAME_AT + 1] = ' ';  // A B.GEN, beside A.GEN
    disk[DIRECTORY_AT + 3 * ENTRY_SIZE + NAME_AT + 1] = '.';  // A.     .XY: a dot inside the name
    write_file(dir / "d.dsk", disk);

    for (const char* name : {"PROG.GEN", "prog.gen", "0:Prog.Gen"}) {
        SCOPED_TRACE(name);
        const run_result r = run_in(dir, srcunpack + " d.dsk " + name);
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.out, printed);
    }
    const run_result listed = run_in(dir, srcunpack + " -l d.dsk");
    EXPECT_EQ(listed.status, 0) << listed.err;
    for (const char* line : {"#1   0:prog.gen", "#2   0:A.GEN ", "#3   0:A\\x20B.GEN ", "#4   0:A\\x2E.XY "})
        EXPECT_NE(listed.out.find(line), std::string::npos) << line << " in\n" << listed.out;

    // srcpack writes over the lower-case file rather than beside it
    ASSERT_EQ(run_in(dir, srcpack + " -dsk d.dsk prog.gen 2>/dev/null", "  NOP\n").status, 0);
    const run_result after = run_in(dir, srcunpack + " -l d.dsk");
    EXPECT_EQ(after.out.find("prog.gen"), std::string::npos) << after.out;
    EXPECT_EQ(run_in(dir, srcunpack + " d.dsk PROG.GEN").out, "\tNOP\n");
}

TEST(UntrustedNames, SrcpackRefusesADiskNameThatWouldHideAPlace)
{
    scratch_dir dir;
    const run_result r = run_in(dir, srcpack + " -dsk d.dsk '#1'", source);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, srcpack + ": d.dsk: can't name a file #1 on the disk: '#' is not allowed at the start of a file name\n");
    EXPECT_EQ(run_in(dir, "ls").out, "");
}

}  // namespace
