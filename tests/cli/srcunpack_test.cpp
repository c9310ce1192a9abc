// srcunpack as a user runs it, on containers written by hand (tests/fixtures).
#include "scratch.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <iterator>
#include <string>

namespace {

const std::string srcunpack = srcunpack_command();
const std::string fixtures = FIXTURES;

// The usage text, as --help prints it; misuse prints the same on standard error.
std::string usage_text()
{
    scratch_dir dir;
    return run_in(dir, srcunpack + " --help").out;
}

// What the usage text promises: the forms of the command and what -q leaves out.
const char* const usage_promises[] = {
    "\nUsage: srcunpack file\n",
    "\nUsage: srcunpack [-q] file\n"
    "       srcunpack [-q] file name\n"
    "       srcunpack [-q] -l file...\n"
    "       srcunpack [-q] -t file...\n"
    "       srcunpack [-q] -x [-d dir] file...\n",
    "\nRecordings of a tape's sound (.wav, .csw) are decoded as the ROM loads them;\n"
    "their files are named as on a tape, and -l shows where each starts (m:ss).\n",
    "\n -q  no progress lines and no -x lines; warnings and errors are still shown\n",
};

std::string progress(const std::string& path, const std::string& word)
{
    return "\nConverting file: " + path + "\nReading file from " + word + "\n\n";
}

TEST(Srcunpack, WrongArgumentCountPrintsUsage)
{
    const std::string usage = usage_text();
    // -x -d DIR wants a FILE after it; -l, -t and -x take any number
    for (const char* args : {"", " a b c", " -x -d", " -x -d out"}) {
        SCOPED_TRACE(args);
        scratch_dir dir;
        const run_result r = run_in(dir, srcunpack + args);
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.err, usage);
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
    for (const char* promise : usage_promises)
        EXPECT_NE(help.out.find(promise), std::string::npos) << promise;
    EXPECT_TRUE(help.out.ends_with(usage_promises[std::size(usage_promises) - 1])) << help.out;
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

// The line of old, then the system's reason; or, for a word that looks like
// an option but names no file, what it is.
TEST(Srcunpack, InputThatCannotBeRead)
{
    struct unopened_case {
        const char* args;
        std::string opened;  // the path the line of old names
        std::string then;    // the line after it, the program's name aside
        bool progress = true;  // the progress line comes first
    } const cases[] = {
        {"missing", "missing", ": missing: No such file or directory\n"},
        {".", ".", testing_foreign_build() ? ": .: Permission denied\n" : ": .: Is a directory\n"},
        {"-h", "-h", ": -h is no option: --help lists them (a file of that name is ./-h)\n"},
        {"-L", "-L", ": -L is no option: --help lists them (a file of that name is ./-L)\n"},
        {"-q", "-q", ": -q needs a file\n"},
        {"-l", "-l", ": -l needs a file\n"},
        {"-t", "-t", ": -t needs a file\n"},
        {"-x", "-x", ": -x needs a file\n"},
        {"-q -l", "-l", ": -l needs a file\n", false},
        {"-d", "-d", ": -d DIR goes after -x: srcunpack -x -d DIR FILE...\n"},
        {"--help x", "--help", ": --help goes alone\n"},
        {"-l in.tap -t", "-t", ": options go before FILE\n", false},
        {"-t -q in.tap", "-q", ": -q goes first, before -l, -t, -x or FILE\n", false},
        {"-x in.tap -d", "-d", ": options go before FILE\n", false},
    };
    for (const unopened_case& c : cases) {
        SCOPED_TRACE(c.args);
        scratch_dir dir;
        write_file(dir / "in.tap", read_file(fixtures + "/hello.tap"));
        const run_result r = run_in(dir, srcunpack + " " + c.args + " 2>&1 >/dev/null | grep -v '^in.tap #' >&2");
        EXPECT_EQ(r.err, (c.progress ? "\nConverting file: " + c.opened + "\n" : "") + srcunpack + ": can't open "
                             + c.opened + "\n\n" + srcunpack + c.then);
    }
    // the status and standard output of one
    scratch_dir dir;
    const run_result r = run_in(dir, srcunpack + " -h");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
}

// -q leaves out the progress lines and -x's, never a warning or an error;
// after FILE it is a NAME, as any option is there.
TEST(Srcunpack, QuietKeepsEveryWarningAndError)
{
    const std::string tap = read_file(fixtures + "/hello.tap");
    const std::string checksum = ": warning: bad.tap: file #1 \"hello     \" fails its checksum: its text may be damaged\n";
    struct quiet_case {
        const char* args;
        int status;
        std::string err;  // after the program's name where it begins with ':'
        std::string out = "";
    } const cases[] = {
        {"-q in.tap", 0, "", hello_text},
        {"-q in.tap '#1'", 0, "", hello_text},
        {"-q bad.tap", 1, checksum, hello_text},
        {"-q cut.tap", 1, "\npremature EOF, error", "START\tLD\tA,1\t\n\n"},
        {"-q in.tap nosuch", 1, ": in.tap: no file called nosuch on the tape; srcunpack -l in.tap lists its files\n"},
        {"-q -l in.tap", 0, "", "#1   Bytes            \"hello     \"     33  GENS source\n"},
        {"-q -t in.tap", 0, "", "in.tap\t1\tBytes\thello\t33975\t33\tGENS source\n"},
        {"-q -x -d out in.tap", 0, ""},
        {"-q -x bad.tap", 1, checksum},
        {"in.tap -q", 1,
         "\nConverting file: in.tap\nReading file from Z80\n"
         ": in.tap: no file called -q on the tape; srcunpack -l in.tap lists its files\n"
         ": options go before FILE\n"},
    };
    for (const quiet_case& c : cases) {
        SCOPED_TRACE(c.args);
        scratch_dir dir;
        std::filesystem::create_directory(dir / "out");
        write_file(dir / "in.tap", tap);
        write_file(dir / "bad.tap", with_byte(tap, 20, tap[20] ^ 1));  // the header's checksum
        write_file(dir / "cut.tap", tap.substr(0, 45));
        const run_result r = run_in(dir, srcunpack + " " + c.args);
        EXPECT_EQ(r.status, c.status);
        std::string err = c.err;
        for (std::size_t at = 0; (at = err.find("\n:", at)) != std::string::npos; at += srcunpack.size() + 2)
            err.insert(at + 1, srcunpack);
        EXPECT_EQ(r.err, err.starts_with(':') ? srcunpack + err : err);
        EXPECT_EQ(r.out, c.out) << hex(r.out);
    }
    scratch_dir dir;
    write_file(dir / "in.tap", tap);
    ASSERT_EQ(run_in(dir, srcunpack + " -q -x in.tap").status, 0);
    EXPECT_EQ(read_file(dir / "hello.asm"), hello_text);
}

// An option after FILE: the message of old, then where options go.
TEST(Srcunpack, OptionsAfterFileAreToldWhereTheyGo)
{
    struct misplaced_case {
        const char* args;
        std::string err;  // from the first message on, the program's name before each line
    } const cases[] = {
        {"in.tap -l", "in.tap: no file called -l on the tape; srcunpack -l in.tap lists its files\n"},
        {"in.xzx -t", "in.xzx: this XZX file holds one file, with no name to choose it by\n"},
    };
    for (const misplaced_case& c : cases) {
        SCOPED_TRACE(c.args);
        scratch_dir dir;
        write_file(dir / "in.tap", read_file(fixtures + "/hello.tap"));
        write_file(dir / "in.xzx", read_file(fixtures + "/hello.xzx"));
        const run_result r = run_in(dir, srcunpack + " " + c.args);
        EXPECT_EQ(r.status, 1);
        EXPECT_TRUE(r.err.ends_with(srcunpack + ": " + c.err + srcunpack + ": options go before FILE\n")) << r.err;
    }
    // a command line that is no form: the usage text, then the same line
    scratch_dir dir;
    const run_result r = run_in(dir, srcunpack + " in.tap -l other.tap");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, usage_text() + srcunpack + ": options go before FILE\n");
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
        file += gens_record(number, line);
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
