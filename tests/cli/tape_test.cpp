// srcunpack on tapes of several files: TZX and PZX images, a file chosen by
// NAME or #N, the list of -l, and the messages for what it cannot read. The
// tapes come from the field's own tools (tapeconv, zmakebas, tape2wav,
// audio2tape) or are written by hand (tests/fixtures/make-fixtures.sh).
#include "scratch.h"

#include <gtest/gtest.h>

#include <string>

namespace {

const std::string srcunpack = srcunpack_command();
const std::string srcpack = srcpack_command();
const std::string fixtures = FIXTURES;


// A tape of three files, as a user's tapes often are: a BASIC loader made by
// zmakebas, the GENS source, and another source file after it.
struct loader_tape : scratch_dir {
    std::string prog_text;
    std::string after_text;
    loader_tape()
    {
        write_file(*this / "loader.bas", "10 CLEAR 32767\n20 LOAD \"\" CODE\n");
        write_file(*this / "prog.asm", read_file(std::string(EXAMPLES) + "/hello.asm"));
        EXPECT_EQ(run_in(*this, "zmakebas -a 10 -n loader -o loader.tap loader.bas").status, 0);
        EXPECT_EQ(run_in(*this, srcpack + " -z80 prog.tap < prog.asm 2> /dev/null").status, 0);
        EXPECT_EQ(run_in(*this, srcpack + " -z80 after.tap 2> /dev/null", "  NOP ; last\n").status, 0);
        EXPECT_EQ(run_in(*this, "cat loader.tap prog.tap after.tap > tape.tap && tapeconv tape.tap tape.tzx").status, 0);
        prog_text = run_in(*this, srcunpack + " prog.tap").out;
        after_text = run_in(*this, srcunpack + " after.tap").out;
    }
};

const char* const loader_listing =
    "#1   Program          \"loader    \"     26\n"
    "#2   Bytes            \"prog.tap  \"    251  GENS source\n"
    "#3   Bytes            \"after.tap \"      8  GENS source\n";

TEST(Tapes, TzxFromTapeconvPrintsWhatTheTapPrints)
{
    scratch_dir dir;
    if (!has_tool(dir, "tapeconv"))
        GTEST_SKIP() << "tapeconv is not installed (Debian package fuse-emulator-utils): TZX files not made";
    write_file(dir / "hello.tap", read_file(fixtures + "/hello.tap"));
    ASSERT_EQ(run_in(dir, "tapeconv hello.tap hello.tzx").status, 0);
    for (const char* command : {" hello.tzx", " hello.tzx hello", " hello.tzx 'hello     '", " hello.tzx '#1'", " hello.tap hello"}) {
        SCOPED_TRACE(command);
        const run_result r = run_in(dir, srcunpack + command);
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.out, hello_text);
    }
    const run_result r = run_in(dir, srcunpack + " hello.tzx");
    EXPECT_EQ(r.err, "\nConverting file: hello.tzx\nReading file from TZX\n\n");
}

TEST(Tapes, HandMadePzxAndTzxWithTheIdsTzxlistRefuses)
{
    scratch_dir dir;
    for (const char* name : {"hello.pzx", "refused-ids.tzx"}) {
        SCOPED_TRACE(name);
        const run_result r = run_in(dir, srcunpack + " " + fixtures + "/" + name);
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.out, hello_text);
        const run_result listed = run_in(dir, srcunpack + " -l " + fixtures + "/" + name);
        EXPECT_EQ(listed.status, 0);
        EXPECT_EQ(listed.out, "#1   Bytes            \"hello     \"     33  GENS source\n");
        EXPECT_EQ(listed.err, "");
    }
}

TEST(Tapes, ChoosesAFileOfSeveralByNameOrPlace)
{
    scratch_dir probe;
    if (!has_tool(probe, "zmakebas") || !has_tool(probe, "tapeconv"))
        GTEST_SKIP() << "zmakebas or tapeconv is not installed (Debian packages zmakebas, fuse-emulator-utils)";
    const loader_tape tape;
    const struct {
        const char* args;
        const std::string& out;
    } cases[] = {
        {" tape.tzx", tape.prog_text},  // the first GENS source file
        {" tape.tap", tape.prog_text},  // a plain TAP that starts with a loader is read so too
        {" tape.tzx prog.tap", tape.prog_text},
        {" tape.tap prog.tap", tape.prog_text},
        {" tape.tzx 'after.tap '", tape.after_text},
        {" tape.tap '#3'", tape.after_text},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args);
        const run_result r = run_in(tape, srcunpack + c.args);
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.out, c.out);
    }
    for (const char* file : {"tape.tap", "tape.tzx"}) {
        const run_result r = run_in(tape, srcunpack + " -l " + file);
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.out, loader_listing);
    }
    // the loader alone: no GENS source to print, so the list
    const run_result loader = run_in(tape, srcunpack + " loader.tap");
    EXPECT_EQ(loader.status, 1);
    EXPECT_EQ(loader.out, "");
    EXPECT_TRUE(loader.err.ends_with(": loader.tap: no GENS source file on the tape; choose one of these: srcunpack loader.tap "
                                     "NAME, or #N\n#1   Program          \"loader    \"     26\n")) << loader.err;
}

// tzxlist, an independent reader, names the same files with the same lengths.
TEST(Tapes, ListingAgreesWithTzxlist)
{
    scratch_dir probe;
    if (!has_tool(probe, "zmakebas") || !has_tool(probe, "tzxlist"))
        GTEST_SKIP() << "zmakebas or tzxlist is not installed (Debian packages zmakebas, fuse-emulator-utils)";
    const loader_tape tape;
    const std::string listing = run_in(tape, "tzxlist tape.tzx").out;
    for (const char* shown : {"Program: \"loader    \"", "Length: 26,", "Bytes: \"prog.tap  \" CODE  33975, 251",
                              "Bytes: \"after.tap \" CODE  33975, 8"})
        EXPECT_NE(listing.find(shown), std::string::npos) << shown << "\n" << listing;
    EXPECT_EQ(listing.find("FAIL"), std::string::npos);
    // the hand-made PZX file, too: its one file and both checksums
    const std::string pzx = run_in(tape, "tzxlist " + fixtures + "/hello.pzx").out;
    EXPECT_NE(pzx.find("Bytes: \"hello     \" CODE  33975, 33"), std::string::npos) << pzx;
    EXPECT_NE(pzx.find("Datablock length: 33"), std::string::npos) << pzx;
    EXPECT_EQ(pzx.find("FAIL"), std::string::npos) << pzx;
}

// Played and recorded back: audio2tape gives turbo speed blocks, drops the
// first header and the last data block; the source in the middle survives.
TEST(Tapes, ReadsARecordingTurnedBackIntoATape)
{
    scratch_dir probe;
    if (!has_tool(probe, "zmakebas") || !has_tool(probe, "tape2wav") || !has_tool(probe, "audio2tape"))
        GTEST_SKIP() << "zmakebas, tape2wav or audio2tape is not installed (Debian packages zmakebas, fuse-emulator-utils)";
    const loader_tape tape;
    ASSERT_EQ(run_in(tape, "tape2wav tape.tzx tape.wav && audio2tape tape.wav back.tzx > /dev/null 2>&1").status, 0);
    const run_result r = run_in(tape, srcunpack + " back.tzx");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, tape.prog_text);
    EXPECT_EQ(run_in(tape, srcunpack + " -l back.tzx").out,
              "#1   headerless                        26\n"
              "#2   Bytes            \"prog.tap  \"    251  GENS source\n"
              "#3   Bytes            \"after.tap \"      8  GENS source, no data block\n");
    const run_result last = run_in(tape, srcunpack + " back.tzx after.tap");
    EXPECT_EQ(last.status, 1);
    EXPECT_TRUE(last.err.ends_with("\npremature EOF, error")) << last.err;
    // the recording itself holds every file whole
    const run_result wav = run_in(tape, srcunpack + " tape.wav");
    EXPECT_EQ(wav.status, 0) << wav.err;
    EXPECT_EQ(wav.out, tape.prog_text);
}

// On every path, a plain TAP read without a name too: each block by its own
// length word, the text printed all the same, then the warning.
TEST(Tapes, ChecksumFailureStillPrintsTheFileWithAWarning)
{
    const std::string tap = read_file(fixtures + "/hello.tap");
    std::string tzx = read_file(fixtures + "/refused-ids.tzx");
    tzx.back() = '\x00';  // the data block's XOR
    std::string escape_name = with_byte(tap, 4, 0x1B);  // ESC for the name's first byte, the header's XOR left as it was
    const std::string warning = ": warning: in: file #1 \"hello     \" fails its checksum: its text may be damaged\n";
    const struct {
        const char* what;
        std::string file;
        std::string err_end;
    } cases[] = {
        {"a TZX data block", tzx, warning},
        {"a plain TAP header block", with_byte(tap, 20, 0), warning},
        {"a plain TAP data block", with_byte(tap, tap.size() - 1, 0), warning},
        // the header's length word is 19 and its data's 36: the announced 33 prints, 36 are checked
        {"a plain TAP data block past the announced length", with_byte(with_byte(tap, 21, 36), 20, tap[20]) + "AB", warning},
        {"a plain TAP whose name holds a control byte",
         escape_name, ": warning: in: file #1 \"\\x1Bello     \" fails its checksum: its text may be damaged\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        scratch_dir dir;
        write_file(dir / "in", c.file);
        const run_result r = run_in(dir, srcunpack + " in");
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.out, hello_text) << hex(r.out);
        EXPECT_TRUE(r.err.ends_with("\n\n" + srcunpack + c.err_end)) << r.err;
    }
    scratch_dir dir;
    write_file(dir / "bad.tzx", tzx);
    const run_result listed = run_in(dir, srcunpack + " -l bad.tzx");
    EXPECT_EQ(listed.out, "#1   Bytes            \"hello     \"     33  GENS source, checksum fails\n");
    // a block cut short keeps its premature end, and no warning
    write_file(dir / "cut.tap", with_byte(tap, 20, 0).substr(0, tap.size() - 1));
    const run_result cut = run_in(dir, srcunpack + " cut.tap");
    EXPECT_EQ(cut.status, 1);
    EXPECT_EQ(cut.out, hello_text);
    EXPECT_EQ(cut.err, "\nConverting file: cut.tap\nReading file from Z80\n\n\npremature EOF, error");
}

TEST(Tapes, EveryBadInputEndsWithAMessageNamingTheFile)
{
    const std::string tzx = read_file(fixtures + "/refused-ids.tzx");
    const std::string pzx = read_file(fixtures + "/hello.pzx");
    const std::string program = bytes_of("13 00 | 00 | 00 | 72 75 6E 20 20 20 20 20 20 20 | 04 00 | 0A 00 | 04 00 | 43"  // header "run"
                                         "06 00 | FF | 00 0A 02 00 | F7");  // its data: a BASIC line 10 of two bytes, cut off
    const std::string prefix = srcunpack + ": in: ";
    const struct {
        const char* what;
        std::string file;
        const char* args;
        std::string out;
        std::string err_end;
    } cases[] = {
        {"a CSW recording cut in its header", "Compressed Square Wave\x1A" + bytes_of("02 00"), " in", "", prefix + "the CSW file ends inside its header\n"},
        {"a WAV recording cut in its header", "RIFF" + bytes_of("24 00 00 00") + "WAVEfmt ", " -l in", "", prefix + "the WAV file ends inside its header\n"},
        {"a TZX of recordings only", "ZXTape!\x1A\x01\x14" + bytes_of("18 | 01 00 00 00 | 00"), " in", "", prefix + "a recording of the tape's signal, not its bytes: turn it into a tape image first, for instance with audio2tape\n"},
        // the header is there, its data block not: the damage, then the premature end
        {"a TZX cut inside a block", tzx.substr(0, 80), " in", "", prefix + "the tape ends inside the block at byte 78\n\npremature EOF, error"},
        // a data block cut short: the records that are whole, then the premature end
        {"a block length past the end", tzx.substr(0, tzx.size() - 1), " in", hello_text,
         prefix + "the block at byte 78 runs past the end of the tape\n\npremature EOF, error"},
        // and what there is of the record cut, as a plain TAP cut there prints it
        {"a TZX data block cut in a record", tzx.substr(0, tzx.size() - 5), " in", hello_text.substr(0, 23),
         prefix + "the block at byte 78 runs past the end of the tape\n\npremature EOF, error"},
        {"a TZX data block cut short, listed", tzx.substr(0, tzx.size() - 5), " -l in",
         "#1   Bytes            \"hello     \"     33  GENS source, data cut short\n",
         prefix + "the block at byte 78 runs past the end of the tape\n"},
        {"a plain TAP of a loader and no GENS source", program, " in", "",
         prefix + "no GENS source file on the tape; choose one of these: srcunpack in NAME, or #N\n"
                  "#1   Program          \"run       \"      4\n"},
        // no file on the medium: with -l, and wherever one is to be chosen
        {"an empty file, listed", "", " -l in", "", prefix + "holds no files\n"},
        {"a TAP of zero-length blocks, listed", bytes_of("00 00 | 00 00 | 00 00"), " -l in", "", prefix + "holds no files\n"},
        {"a TZX of zero-length blocks", "ZXTape!\x1A\x01\x14" + bytes_of("10 | E8 03 | 00 00"), " in", "", prefix + "holds no files\n"},
        {"a PZX of no DATA block, by NAME", pzx.substr(0, 10), " in hello", "", prefix + "holds no files\n"},
        // damage before any file is told alone, with nothing to choose from
        {"a TZX of major version 2", "ZXTape!\x1A" + bytes_of("02 00"), " in", "", "Reading file from TZX\n" + prefix + "TZX major version 2, which this program does not know\n"},
        {"a TZX of major version 2, by NAME", "ZXTape!\x1A" + bytes_of("02 00"), " in x", "", "Reading file from TZX\n" + prefix + "TZX major version 2, which this program does not know\n"},
        {"a PZX joined to one of version 2", pzx + bytes_of("50 5A 58 54 | 02 00 00 00 | 02 00"), " in", hello_text,
         prefix + "PZX major version 2 at byte 156, which this program does not know\n"},
        {"a TZX ID with no length rule", tzx + "\x4A", " -l in", "#1   Bytes            \"hello     \"     33  GENS source\n",
         prefix + "TZX block ID 0x4A at byte 118 has no known length rule\n"},
        {"NAME not on the tape", tzx, " in nothing", "", prefix + "no file called nothing on the tape; srcunpack -l in lists its files\n"},
        {"a place past the end", tzx, " in '#2'", "", prefix + "no file called #2 on the tape; srcunpack -l in lists its files\n"},
        {"no GENS source on the tape", "ZXTape!\x1A\x01\x14" + bytes_of("10 | E8 03") + program.substr(0, 2) + program.substr(2, 19), " in", "",
         prefix + "no GENS source file on the tape; choose one of these: srcunpack in NAME, or #N\n"
                  "#1   Program          \"run       \"      4  no data block\n"},
        {"a header announcing more than its data block holds", with_byte(read_file(fixtures + "/hello.tap"), 14, 0x30), " in hello",
         hello_text, "fails its checksum: its text may be damaged\n\npremature EOF, error"},
        {"NAME of a header with no data", bytes_of("13 00") + program.substr(2, 19), " in run", "", "\npremature EOF, error"},
        {"NAME with an XZX file", read_file(fixtures + "/hello.xzx"), " in hello", "", prefix + "this XZX file holds one file, with no name to choose it by\n"},
        {"a TAP cut in a block's length", program + "\x13", " -l in", "#1   Program          \"run       \"      4\n", prefix + "the tape ends inside the block at byte 29\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        scratch_dir dir;
        write_file(dir / "in", c.file);
        const run_result r = run_in(dir, srcunpack + c.args);
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.out, c.out);
        EXPECT_TRUE(r.err.ends_with(c.err_end)) << r.err;
    }
}

// -l lists the one file of a +3 DOS or XZX file; "srcunpack -l" alone still reads a file called -l.
TEST(Tapes, ListsThePlainContainersAndKeepsTheOldFormOfMinusL)
{
    scratch_dir dir;
    EXPECT_EQ(run_in(dir, srcunpack + " -l " + fixtures + "/hello.xzx").out,
              "#1   Bytes            \"hello     \"     33  GENS source\n");
    EXPECT_EQ(run_in(dir, srcunpack + " -l " + fixtures + "/hello.p3").out, "#1   +3 DOS file                       33\n");
    write_file(dir / "-l", read_file(fixtures + "/hello.tap"));
    const run_result r = run_in(dir, srcunpack + " -l");
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, hello_text);
}

// Cut anywhere, a tape prints part of its text at most, and says why it stopped.
TEST(Tapes, EveryPrefixOfATzxAndAPzxReadsCleanlyOrSaysWhatIsWrong)
{
    for (const char* name : {"refused-ids.tzx", "hello.pzx"}) {
        const std::string all = read_file(fixtures + "/" + name);
        for (std::size_t size = 0; size <= all.size(); ++size) {
            SCOPED_TRACE(std::string(name) + " cut at " + std::to_string(size));
            scratch_dir dir;
            write_file(dir / "in", all.substr(0, size));
            const run_result r = run_in(dir, srcunpack + " in");
            if (size == all.size()) {
                EXPECT_EQ(r.status, 0);
                EXPECT_EQ(r.out, hello_text);
                continue;
            }
            EXPECT_EQ(r.status, 1);
            EXPECT_TRUE(hello_text.starts_with(r.out));
            const bool premature = r.err.ends_with("\npremature EOF, error");
            const bool named = r.err.ends_with("\n") && r.err.rfind(srcunpack + ": in: ") != std::string::npos;
            EXPECT_TRUE(premature || named) << r.err;
        }
    }
}

}  // namespace
