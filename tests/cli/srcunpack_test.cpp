// srcunpack as a user runs it, on containers written by hand (tests/fixtures).
#include "scratch.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>

namespace {

const std::string srcunpack = srcunpack_command();
const std::string fixtures = FIXTURES;

const std::string usage_text =
    "\nsrcunpack - Devpac assembler source to ascii converter.\n"
    "Prints the Z80 assembler text of a GENS source file from a ZX Spectrum disk or tape.\n\n"
    "Usage: srcunpack file\n"
    "\nThis program takes a DEVPAC gens source file in one of the following formats:\n"
    "\n Spectrum +3 DOS file\n"
    " Spectrum emulator Z80 v2.01 .TAP file\n"
    " Spectrum emulator XZX tape file\n"
    "\nand writes to stdout, the ascii representation of the source file.\n"
    "The program will automatic determine the filetype after the following rules:\n"
    "\n Plus 3 & XZX files can be detected automatic, meaning that if the program\n"
    "doesn't find the file to be one of these, it will assume Z80 v2.01 .TAP file\n"
    "The program doesn't try to figure out, if the file really is a DEVPAC file.\n"
    // the forms for tapes of several files come after the lines of old
    "\nTZX and PZX tapes are detected by their signature; on them, the first GENS\n"
    "source file is printed. For a tape (TAP, TZX, PZX) of several files:\n"
    "\nUsage: srcunpack file name   prints the file called name, or #n: the nth file\n"
    "       srcunpack -l file     lists the files on the tape\n"
    "\n+3 disk images (.dsk) are detected by their signature too; on one, name a file\n"
    "as [user:]name[.type] or #n, or give none for its first GENS source file.\n"
    "\nEmulator snapshots (.szx, .z80, .sna) are read too: each run of GENS source\n"
    "in their RAM is a file, #n by its place, and with none named the longest.\n"
    "\nTR-DOS disks (.trd), .scl archives and Hobeta files are read too: name a file\n"
    "as name[.C] (as typed: TR-DOS tells upper from lower case) or #n.\n"
    "\nRecordings of a tape's sound (.wav, .csw) are decoded as the ROM loads them;\n"
    "their files are named as on a tape, and -l shows where each starts (m:ss).\n"
    "\nFor any number of media:\n"
    "\nUsage: srcunpack -l file...           lists the files of each\n"
    "       srcunpack -t file...           the same, a line a file, its fields split by TAB\n"
    "       srcunpack -x [-d dir] file...  writes each GENS source file to dir/NAME.asm\n";

// The three records of every fixture, as text.
const std::string hello_text = std::string("START\tLD\tA,1\t\n\n\tDEFB\t\"\0\xA9\xFF\"\n", 27);

std::string progress(const std::string& path, const std::string& word)
{
    return "\nConverting file: " + path + "\nReading file from " + word + "\n\n";
}

std::string with_byte(std::string bytes, std::size_t at, unsigned char value)
{
    bytes.replace(at, 1, 1, static_cast<char>(value));
    return bytes;
}

TEST(Srcunpack, WrongArgumentCountPrintsUsage)
{
    // -x -d DIR wants a FILE after it; -l, -t and -x take any number
    for (const char* args : {"", " a b c", " -x -d", " -x -d out"}) {
        SCOPED_TRACE(args);
        scratch_dir dir;
        const run_result r = run_in(dir, srcunpack + args);
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.err, usage_text);
        EXPECT_EQ(r.out, "");
    }
}

// --help and --version answer on standard output; a file of that name is ./--help.
TEST(Srcunpack, AnswersHelpAndVersionOnStandardOutput)
{
    scratch_dir dir;
    write_file(dir / "--help", read_file(fixtures + "/hello.tap"));
    const run_result help = run_in(dir, srcunpack + " --help");
    EXPECT_EQ(help.status, 0);
    EXPECT_EQ(help.out, usage_text);
    EXPECT_EQ(help.err, "");
    const run_result version = run_in(dir, srcunpack + " --version");
    EXPECT_EQ(version.status, 0);
    EXPECT_EQ(version.out, std::string("srcunpack ") + PROJECT_VERSION + "\n");
    EXPECT_EQ(version.err, "");
    const run_result file = run_in(dir, srcunpack + " ./--help");
    EXPECT_EQ(file.status, 0) << file.err;
    EXPECT_EQ(file.out, hello_text);
    if (!skipped_as_linux_only("> /dev/full")) {
        EXPECT_EQ(run_in(dir, srcunpack + " --version > /dev/full").status, 1);
    }
}

TEST(Srcunpack, ReadsEachContainer)
{
    const std::string tap = read_file(fixtures + "/hello.tap");
    const std::string xzx = read_file(fixtures + "/hello.xzx");
    const std::string p3 = read_file(fixtures + "/hello.p3");
    struct container_case {
        const char* what;
        std::string file;
        const char* word;
        std::string out;
    } const cases[] = {
        {"TAP", tap, "Z80", hello_text},
        {"XZX", xzx, "XZX", hello_text},
        {"+3 DOS", p3, "+3 DOS", hello_text},
        {"XZX after leading white space is still XZX", " \nZXF1\x03hello   " + bytes_of("00 00 | B7 84 A7 06"), "XZX", ""},
        // the flags are not checked, only the checksums (tape_test.cpp)
        {"TAP with wrong flags is read all the same",
         with_byte(with_byte(with_byte(with_byte(tap, 2, 1), 20, tap[20] ^ 1), 23, 0), tap.size() - 1,
                   static_cast<unsigned char>(tap.back()) ^ 0xFF),
         "Z80", hello_text},
        {"TAP announcing no data prints nothing", with_byte(with_byte(tap, 14, 0), 20, tap[20] ^ tap[14]), "Z80", ""},
        {"the record crossing the announced length is printed whole", with_byte(xzx, 15, 17), "XZX",
         "START\tLD\tA,1\t\n\n"},
        {"stray bytes after the stream are never read", xzx + "\x05\x00junk", "XZX", hello_text},
    };
    for (const container_case& c : cases) {
        SCOPED_TRACE(c.what);
        scratch_dir dir;
        write_file(dir / "in", c.file);
        const run_result r = run_in(dir, srcunpack + " in");
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.err, progress("in", c.word));
        EXPECT_EQ(r.out, c.out) << hex(r.out);
    }
}

TEST(Srcunpack, FilesThatEndTooSoon)
{
    const std::string p3 = read_file(fixtures + "/hello.p3");
    struct short_case {
        const char* what;
        std::string file;
        const char* word;
        std::string out;
    } const cases[] = {
        {"empty file", "", "Z80", ""},
        {"plain text is taken for a TAP file", "  LD A,1\n  RET\n", "Z80", ""},
        {"TAP cut inside a record", read_file(fixtures + "/hello.tap").substr(0, 45), "Z80", "START\tLD\tA,1\t\n\n"},
        {"+3 DOS length below its header: every record, then the end", with_byte(p3, 11, 0x7F), "+3 DOS", hello_text},
        {"XZX announcing more than there is", with_byte(read_file(fixtures + "/hello.xzx"), 15, 0x22), "XZX", hello_text},
    };
    for (const short_case& c : cases) {
        SCOPED_TRACE(c.what);
        scratch_dir dir;
        write_file(dir / "in", c.file);
        const run_result r = run_in(dir, srcunpack + " in");
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.err, progress("in", c.word) + "\npremature EOF, error");
        EXPECT_EQ(r.out, c.out) << hex(r.out);
    }
}

TEST(Srcunpack, InputThatCannotBeRead)
{
    for (const char* path : {"missing", "."}) {
        SCOPED_TRACE(path);
        scratch_dir dir;
        const run_result r = run_in(dir, srcunpack + " " + path);
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.err, "\nConverting file: " + std::string(path) + "\n" + srcunpack + ": can't open " + path + "\n\n");
        EXPECT_EQ(r.out, "");
    }
}

TEST(Srcunpack, FullStandardOutputIsReported)
{
    // A +3 DOS length below 128 announces the whole file: this one prints far
    // more than the output buffer holds, so the failure shows before the end.
    std::string endless = with_byte(read_file(fixtures + "/hello.p3"), 11, 0x7F);
    for (int i = 0; i < 30000; ++i)
        endless += bytes_of("01 00 | 41 42 43 | 0D");
    for (const std::string& file : {read_file(fixtures + "/hello.tap"), endless}) {
        if (skipped_as_linux_only(srcunpack + " in > /dev/full"))
            continue;
        scratch_dir dir;
        write_file(dir / "in", file);
        const run_result r = run_in(dir, srcunpack + " in > /dev/full");
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.err, progress("in", file.starts_with("PLUS3DOS") ? "+3 DOS" : "Z80") + srcunpack
                             + ": can't write standard output: No space left on device\n");
    }
}

// Cut anywhere, a good file either reads cleanly or ends with the premature-end
// message, and what was printed up to then is a prefix of the whole text.
// The reader takes the file in 64 KiB blocks; records of every length from 0
// to 79 put their ends, and their line numbers, on both sides of each boundary.
TEST(Srcunpack, RecordsAcrossReadBlocksComeBackWhole)
{
    // +3 DOS header with a file length of 5: the length wraps, so every record is read
    // (the header checksum, left 0, is never checked)
    std::string file = "PLUS3DOS" + bytes_of("1A | 01 | 00 | 05 00 00 00") + std::string(112 + 1, '\0');
    std::string text;
    unsigned number = 1;
    while (file.size() < 300'000) {
        std::string line;
        for (std::size_t i = 0; i < number % 80; ++i)
            line += static_cast<char>(i == 0 ? '\t' : 'A' + (number + i) % 40);
        file += std::string{static_cast<char>(number & 0xFF), static_cast<char>(number >> 8)} + line + "\r";
        text += line + "\n";
        ++number;
    }
    scratch_dir dir;
    write_file(dir / "big.p3", file);
    const run_result r = run_in(dir, srcunpack + " big.p3");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, progress("big.p3", "+3 DOS") + "\npremature EOF, error");
    EXPECT_TRUE(r.out == text) << "printed " << r.out.size() << " bytes, expected " << text.size();
}

// A record of more than 4 GiB (a hole in a sparse file) counts in full toward
// the announced length, so the record after it is not read.
TEST(Srcunpack, RecordLongerThan4GiBCountsInFull)
{
    scratch_dir dir;
    // TAP header block announcing 10 bytes of records, then the data block's start
    const std::string header = bytes_of("13 00 | 00 | 03 | 20 20 20 20 20 20 20 20 20 20 | 0A 00 | B7 84 | A7 06 | 00 | 0C 00 | FF");
    write_file(dir / "sparse.tap", header + bytes_of("01 00"));  // line 1, then 2^32 + 1 zero bytes of text
    std::filesystem::resize_file(dir / "sparse.tap", header.size() + 2 + (1ull << 32) + 1);
    std::FILE* f = std::fopen((dir / "sparse.tap").c_str(), "ab");
    std::fputs("\r\x02\x00" "B\r", f);  // the record's end; then line 2, which lies past the length
    std::fclose(f);
    const run_result r = run_in(dir, srcunpack + " sparse.tap | wc -c");
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(std::stoull(r.out), (1ull << 32) + 1 + 1);  // the text and its line feed only
}

TEST(Srcunpack, EveryPrefixFailsCleanly)
{
    for (const char* name : {"hello.tap", "hello.xzx", "hello.p3"}) {
        SCOPED_TRACE(name);
        const std::string file = read_file(fixtures + "/" + name);
        scratch_dir dir;
        for (std::size_t size = 0; size < file.size(); ++size) {
            SCOPED_TRACE(size);
            write_file(dir / "in", file.substr(0, size));
            const run_result r = run_in(dir, srcunpack + " in");
            EXPECT_EQ(hello_text.substr(0, r.out.size()), r.out);
            if (r.status == 0)
                EXPECT_EQ(r.out, hello_text);
            else
                EXPECT_TRUE(r.err.ends_with("\npremature EOF, error")) << r.err;
        }
    }
}

}  // namespace
