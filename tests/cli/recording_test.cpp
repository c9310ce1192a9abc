// srcunpack on recordings of a tape's sound: WAV files that tape2wav makes of
// TAPs srcpack wrote, degraded by sox as a cassette and its player degrade
// them, CSW files that tapeconv makes, and WAV and CSW headers written by hand
// for what is refused.
#include "scratch.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

namespace {

const std::string srcunpack = srcunpack_command();
const std::string srcpack = srcpack_command();

bool has(const scratch_dir& dir, const char* tool) { return run_in(dir, std::string("command -v ") + tool).status == 0; }

// The example as a TAP, played by tape2wav (8-bit, 44.1 kHz), and the text srcunpack prints of the TAP.
struct played_tape : scratch_dir {
    std::string text;
    bool made = false;
    played_tape()
    {
        if (!has(*this, "tape2wav") || !has(*this, "tapeconv") || !has(*this, "sox"))
            return;
        write_file(*this / "prog.asm", read_file(std::string(EXAMPLES) + "/hello.asm"));
        EXPECT_EQ(run_in(*this, srcpack + " -z80 prog.tap < prog.asm 2> /dev/null").status, 0);
        EXPECT_EQ(run_in(*this, srcpack + " -z80 after.tap 2> /dev/null", "  NOP ; last\n").status, 0);
        EXPECT_EQ(run_in(*this, "cat prog.tap after.tap > tape.tap && tape2wav tape.tap tape.wav"
                                " && tape2wav prog.tap prog.wav && tapeconv prog.tap prog.csw").status, 0);
        text = run_in(*this, srcunpack + " prog.tap").out;
        made = !text.empty();
    }
};

#define SKIP_UNLESS_MADE(tape) \
    if (!(tape).made)          \
    GTEST_SKIP() << "tape2wav, tapeconv or sox is not installed (Debian packages fuse-emulator-utils, sox)"

// Each, as the ROM's loader in Fuse loads it, gives the text of the TAP.
TEST(Recordings, DegradedRecordingsPrintWhatTheTapPrints)
{
    const played_tape tape;
    SKIP_UNLESS_MADE(tape);
    const struct {
        const char* what;
        const char* make;  // a shell command that makes in.wav (or in.csw) out of prog.wav
    } cases[] = {
        {"as tape2wav plays it", "cp prog.wav in.wav"},
        {"as tapeconv writes a CSW (version 2, Z-RLE)", "cp prog.csw in.csw"},
        {"at 3% of the level", "sox prog.wav -b 16 in.wav vol 0.03"},
        {"with a DC offset", "sox prog.wav -b 16 in.wav dcshift 0.3"},
        // the signal never crosses the middle: 0.6 +- 0.3
        {"with a DC offset larger than the signal", "sox prog.wav -b 16 in.wav vol 0.3 dcshift 0.6"},
        {"inverted", "sox prog.wav in.wav vol -1"},
        {"its treble lost", "sox prog.wav -b 16 in.wav lowpass 2000"},
        {"15% slow", "sox prog.wav in.wav speed 0.85"},
        {"15% fast", "sox prog.wav in.wav speed 1.15"},
        {"at 8 kHz", "sox prog.wav in.wav rate 8000"},
        {"at 8 kHz, treble lost", "sox prog.wav in.wav lowpass 2000 rate 8000"},
        {"quiet, dull and slow", "sox prog.wav -b 16 in.wav vol 0.03 lowpass 2000 speed 0.85"},
        {"with noise", "sox -n -r 44100 -b 16 noise.wav synth 11 whitenoise vol 0.3"
                       " && sox -m prog.wav noise.wav -b 16 in.wav"},
        {"in stereo, the signal on the right, noise on the left", "sox -n -r 44100 -b 16 noise.wav synth 11 whitenoise vol 0.5"
                                                                  " && sox -M noise.wav prog.wav -b 16 in.wav"},
        {"in stereo, the signal on both", "sox prog.wav -c 2 in.wav"},
        {"as 16-bit samples", "sox prog.wav -b 16 in.wav"},
        {"as 24-bit samples (extensible)", "sox prog.wav -b 24 in.wav"},
        {"as 32-bit samples", "sox prog.wav -b 32 in.wav"},
        {"as 32-bit floating point", "sox prog.wav -e floating-point -b 32 in.wav"},
        {"as 64-bit floating point", "sox prog.wav -e floating-point -b 64 in.wav"},
        {"at 96 kHz", "sox prog.wav in.wav rate 96000"},
        // a recorder that never finished its header: the data length 0 or all ones
        {"with a data length of 0", "cp prog.wav in.wav && printf '\\0\\0\\0\\0' | dd of=in.wav bs=1 seek=40 conv=notrunc 2> /dev/null"},
        {"with a data length of 0xFFFFFFFF", "cp prog.wav in.wav && printf '\\377\\377\\377\\377' | dd of=in.wav bs=1 seek=40 conv=notrunc 2> /dev/null"},
        {"with a data length past its end", "cp prog.wav in.wav && printf '\\0\\0\\0\\177' | dd of=in.wav bs=1 seek=40 conv=notrunc 2> /dev/null"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_EQ(run_in(tape, std::string("rm -f in.wav in.csw && ") + c.make + " 2> /dev/null").status, 0);
        const std::string file = std::string(c.make).find("in.csw") != std::string::npos ? "in.csw" : "in.wav";
        const run_result read = run_in(tape, srcunpack + " " + file);
        EXPECT_EQ(read.status, 0) << read.err;
        EXPECT_EQ(read.out, tape.text);
        EXPECT_NE(read.err.find("\nConverting file: " + file + "\nReading file from "), std::string::npos) << read.err;
    }
}

const std::string fuse_load_wav = "bash " + quoted(std::filesystem::path(SOURCE_DIR) / "tests/support/fuse-load-wav.sh");

// The ROM's own loader, in Fuse with the tape traps off, as the oracle of
// what a Spectrum loads: a degraded recording it loads, srcunpack reads to the
// text the ROM put in memory. Where the signal never crosses the middle,
// Fuse's threshold may fail what a real Spectrum's AC-coupled input loads:
// srcunpack must read it all the same.
TEST(Recordings, WhatTheRomLoadsSrcunpackReads)
{
    const played_tape tape;
    SKIP_UNLESS_MADE(tape);
    const run_result probe = run_in(tape, fuse_load_wav + " prog.wav probe.szx");
    if (probe.status == 77)
        GTEST_SKIP() << probe.out;
    ASSERT_EQ(probe.status, 0) << probe.out;
    const struct {
        const char* what;
        const char* make;    // a shell command that makes in.wav out of prog.wav
        bool rom_may_fail;
    } cases[] = {
        {"at 3% of the level", "sox prog.wav -b 16 in.wav vol 0.03", false},
        {"with a DC offset", "sox prog.wav -b 16 in.wav dcshift 0.3", false},
        {"with a DC offset larger than the signal", "sox prog.wav -b 16 in.wav vol 0.3 dcshift 0.6", true},
        {"inverted", "sox prog.wav in.wav vol -1", false},
        {"its treble lost", "sox prog.wav -b 16 in.wav lowpass 2000", false},
        {"15% slow", "sox prog.wav in.wav speed 0.85", false},
        {"15% fast", "sox prog.wav in.wav speed 1.15", false},
        {"at 8 kHz", "sox prog.wav in.wav rate 8000", false},
        {"with noise", "sox -n -r 44100 -b 16 noise.wav synth 11 whitenoise vol 0.3 && sox -m prog.wav noise.wav -b 16 in.wav", false},
        {"in stereo, the signal on the left, silence on the right", "sox prog.wav -c 2 in.wav remix 1 0", false},
        {"in stereo, the signal on the right, noise on the left",
         "sox -n -r 44100 -b 16 noise.wav synth 11 whitenoise vol 0.5 && sox -M noise.wav prog.wav -b 16 in.wav", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_EQ(run_in(tape, std::string("rm -f in.wav rom.szx && ") + c.make + " 2> /dev/null").status, 0);
        const run_result rom = run_in(tape, fuse_load_wav + " in.wav rom.szx");
        if (!c.rom_may_fail) {
            EXPECT_EQ(rom.status, 0) << rom.out;
        }
        if (rom.status == 0) {
            EXPECT_EQ(run_in(tape, srcunpack + " rom.szx").out, tape.text);
        }
        const run_result read = run_in(tape, srcunpack + " in.wav");
        EXPECT_EQ(read.status, 0) << read.err;
        EXPECT_EQ(read.out, tape.text);
    }
}

// A recording longer than a minute shows how far its decoding is on a
// terminal, one line written over and cleared at the end; never on a file,
// and never with -q.
TEST(Recordings, ALongRecordingShowsItsProgressOnATerminalOnly)
{
    const played_tape tape;
    SKIP_UNLESS_MADE(tape);
    if (!has(tape, "script") || testing_foreign_build())
        GTEST_SKIP() << "script is not installed (Debian package bsdutils): no terminal to show the progress on";
    ASSERT_EQ(run_in(tape, "sox prog.wav -r 8000 long.wav pad 0 65 2> /dev/null").status, 0);
    const run_result shown = run_in(tape, "script -qec '" + srcunpack + " -l long.wav > /dev/null' /dev/null");
    EXPECT_EQ(shown.status, 0);
    EXPECT_NE(shown.out.find("\r0:08 of 1:15, 1 file found "), std::string::npos) << shown.out;
    EXPECT_TRUE(shown.out.ends_with("\r1:15 of 1:15, 1 file found \r" + std::string(40, ' ') + "\r")) << shown.out;
    const run_result redirected = run_in(tape, srcunpack + " -l long.wav");
    EXPECT_EQ(redirected.status, 0);
    EXPECT_EQ(redirected.err, "");
    // -q: no progress line, on a terminal too; the text as it was
    const run_result quiet = run_in(tape, "script -qec '" + srcunpack + " -q long.wav > /dev/null' /dev/null");
    EXPECT_EQ(quiet.status, 0);
    EXPECT_EQ(quiet.out.find(" of 1:15, "), std::string::npos) << quiet.out;
    EXPECT_EQ(run_in(tape, srcunpack + " -q long.wav").out, run_in(tape, srcunpack + " long.wav").out);
}

// A source of 200 lines played: its data block lasts 19 s, a line 0.1 s.
struct long_source : scratch_dir {
    std::string text;
    bool made = false;
    long_source()
    {
        if (!has(*this, "tape2wav"))
            return;
        EXPECT_EQ(run_in(*this, "i=1; while [ $i -le 200 ]; do printf 'L%d\tLD\tA,%d\t; line %d\n' $i $i $i; i=$((i+1)); done"
                                " > big.asm && " + srcpack + " -z80 big.tap < big.asm 2> /dev/null && tape2wav big.tap big.wav").status, 0);
        text = run_in(*this, srcunpack + " big.tap").out;
        made = !text.empty();
    }
    // The text with lines first to last of the source in place of one comment.
    std::string with_comment(std::string shown, unsigned first, unsigned last, const std::string& comment) const
    {
        const std::string from = "L" + std::to_string(first) + "\t";
        const std::string to = "L" + std::to_string(last + 1) + "\t";
        const std::size_t start = shown.find("\n" + from) + 1;
        return shown.substr(0, start) + comment + "\n" + shown.substr(shown.find("\n" + to) + 1);
    }
};

// Where the ROM gives up, a dropout (the signal at its middle level) or a
// burst of clicks inside the data block, every record that survived is
// printed and each damaged stretch named in a comment, with one warning.
TEST(Recordings, ADamagedBlockGivesEveryLineThatSurvived)
{
    const long_source tape;
    if (!tape.made)
        GTEST_SKIP() << "tape2wav is not installed (Debian package fuse-emulator-utils)";
    // 8-bit samples at 44.1 kHz after a 44-byte header: second s is byte 44 + 44100 s
    struct stretch {
        double at;
        double length;
        bool inverted;  // the signal inverted (two clicks that each part a pulse), else at its middle level
    };
    const struct {
        const char* what;
        std::vector<stretch> damage;
        std::string text;
        unsigned stretches;
    } cases[] = {
        {"a dropout of 60 ms", {{12, 0.06, false}}, tape.with_comment(tape.text, 50, 51, "; lines 49-52 damaged in the recording at 0:11.9"), 1},
        {"two dropouts", {{10, 0.06, false}, {20, 0.2, false}},
         tape.with_comment(tape.with_comment(tape.text, 25, 26, "; lines 24-27 damaged in the recording at 0:09.9"), 145, 147,
                           "; lines 144-148 damaged in the recording at 0:19.9"), 2},
        {"clicks", {{12, 0.02, true}}, tape.with_comment(tape.text, 50, 51, "; lines 49-52 damaged in the recording at 0:11.9"), 1},
    };
    const std::string wav = read_file(tape / "big.wav");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::string damaged = wav;
        for (const stretch& d : c.damage)
            for (std::size_t i = 44 + static_cast<std::size_t>(d.at * 44100); i < 44 + static_cast<std::size_t>((d.at + d.length) * 44100); ++i)
                damaged[i] = d.inverted ? static_cast<char>(255 - static_cast<unsigned char>(damaged[i])) : '\x80';
        write_file(tape / "in.wav", damaged);
        const run_result r = run_in(tape, srcunpack + " in.wav");
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.out, c.text);
        EXPECT_TRUE(r.err.ends_with(srcunpack + ": warning: in.wav: file #1 \"big.tap   \": " + std::to_string(c.stretches)
                                    + " stretches damaged in the recording: look for \"; lines\" in the text\n")) << r.err;
        const run_result listed = run_in(tape, srcunpack + " -l in.wav");
        EXPECT_NE(listed.out.find("  GENS source, damaged\n"), std::string::npos) << listed.out;
        ASSERT_EQ(run_in(tape, "rm -rf x && mkdir x && " + srcunpack + " -x -d x in.wav").status, 1);
        EXPECT_EQ(read_file(tape / "x" / "big.tap.asm"), c.text);
    }
}

// The WAV with each stretch (start and length in seconds) at its middle
// level: 8-bit samples at 44.1 kHz after a 44-byte header.
std::string with_dropouts(std::string wav, const std::vector<std::pair<double, double>>& stretches)
{
    for (const auto& [at, length] : stretches)
        for (std::size_t i = 44 + static_cast<std::size_t>(at * 44100); i < 44 + static_cast<std::size_t>((at + length) * 44100); ++i)
            wav[i] = '\x80';
    return wav;
}

// The source saved twice, as users saved their work: the second copy's
// blocks start 26.1 s after the first's. Where the two are damaged in other
// places, each gives what the other lost, and the file reads whole.
TEST(Recordings, AFileSavedTwiceIsMadeWholeFromItsTwoCopies)
{
    const long_source tape;
    if (!tape.made)
        GTEST_SKIP() << "tape2wav is not installed (Debian package fuse-emulator-utils)";
    ASSERT_EQ(run_in(tape, "cat big.tap big.tap > twice.tap && tape2wav twice.tap twice.wav").status, 0);
    const std::string note = srcunpack + ": in.wav: file #1 \"big.tap   \": made whole from its two copies\n";
    const std::string warning = srcunpack + ": warning: in.wav: file #1 \"big.tap   \": 1 stretches damaged in the recording: look for \"; lines\" in the text\n";
    const struct {
        const char* what;
        std::vector<std::pair<double, double>> damage;
        int status;
        std::string text;
        bool noted;
        const char* listed;  // the listing's second line, the second copy's
    } cases[] = {
        {"each copy damaged in another place", {{12, 0.06}, {46, 0.2}}, 0, tape.text, true, "#2   Bytes            \"big.tap   \"   3169  0:26  GENS source, damaged\n"},
        {"the first damaged, the second whole", {{12, 0.06}}, 0, tape.text, true, "#2   Bytes            \"big.tap   \"   3184  0:26  GENS source\n"},
        {"the first whole, the second damaged", {{46, 0.2}}, 0, tape.text, false, "#2   Bytes            \"big.tap   \"   3169  0:26  GENS source, damaged\n"},
        {"both damaged in the same place", {{12, 0.06}, {38.116, 0.06}}, 1,
         tape.with_comment(tape.text, 50, 51, "; lines 49-52 damaged in the recording at 0:11.9"), false,
         "#2   Bytes            \"big.tap   \"   3205  0:26  GENS source, damaged\n"},
    };
    const std::string wav = read_file(tape / "twice.wav");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        write_file(tape / "in.wav", with_dropouts(wav, c.damage));
        const run_result r = run_in(tape, srcunpack + " in.wav");
        EXPECT_EQ(r.status, c.status) << r.err;
        EXPECT_EQ(r.out, c.text);
        EXPECT_EQ(r.err.find(note) != std::string::npos, c.noted) << r.err;
        EXPECT_EQ(r.err.ends_with(warning), c.status != 0) << r.err;
        // the first file as it now reads, the second as it was decoded
        const run_result listed = run_in(tape, srcunpack + " -l in.wav");
        EXPECT_TRUE(listed.out.ends_with(c.listed)) << listed.out;
        EXPECT_EQ(listed.out.starts_with("#1   Bytes            \"big.tap   \"   3184  0:00  GENS source\n"), c.status == 0) << listed.out;
        // each copy a file of its own
        const run_result extracted = run_in(tape, "rm -rf x && mkdir x && " + srcunpack + " -x -d x in.wav");
        EXPECT_EQ(extracted.err.find(note) != std::string::npos, c.noted) << extracted.err;
        EXPECT_EQ(read_file(tape / "x" / "big.tap.asm"), c.text);
    }
}

// A TAP block of flag and bytes, its checksum after them.
std::string tap_block(const std::string& body)
{
    char sum = 0;
    for (const char b : body)
        sum = static_cast<char>(sum ^ b);
    const std::size_t size = body.size() + 1;
    return std::string{static_cast<char>(size & 0xFF), static_cast<char>(size >> 8)} + body + sum;
}

// A damaged block whose bytes are not GENS source has no lines to name: it
// fails its checksum as on a tape, and no warning sends the user to look for
// comments that are not there.
TEST(Recordings, ADamagedFileThatIsNotSourceFailsItsChecksum)
{
    scratch_dir dir;
    if (!has(dir, "tape2wav"))
        GTEST_SKIP() << "tape2wav is not installed (Debian package fuse-emulator-utils)";
    // a screen's worth of code at 16384, every byte value in turn
    std::string code(6912, '\0');
    for (std::size_t i = 0; i < code.size(); ++i)
        code[i] = static_cast<char>(i * 7 & 0xFF);
    write_file(dir / "code.tap", tap_block(bytes_of("00 03") + "screen    " + bytes_of("00 1B 00 40 00 80")) + tap_block(bytes_of("FF") + code));
    ASSERT_EQ(run_in(dir, "tape2wav code.tap code.wav").status, 0);
    write_file(dir / "in.wav", with_dropouts(read_file(dir / "code.wav"), {{20, 0.06}}));
    const run_result listed = run_in(dir, srcunpack + " -l in.wav");
    EXPECT_EQ(listed.out, "#1   Bytes            \"screen    \"   6912  0:00  checksum fails\n") << listed.err;
    const run_result r = run_in(dir, srcunpack + " in.wav screen");
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find(": warning: in.wav: file #1 \"screen    \" fails its checksum: its text may be damaged\n"), std::string::npos) << r.err;
    EXPECT_EQ(r.err.find("; lines"), std::string::npos) << r.err;
}

// A dropout inside the data block: the ROM's loader gives up on it, and
// srcunpack prints every other line and names the damaged ones.
TEST(Recordings, WhereTheRomFailsOnADropoutSrcunpackGivesTheRest)
{
    const long_source tape;
    if (!tape.made)
        GTEST_SKIP() << "tape2wav is not installed (Debian package fuse-emulator-utils)";
    write_file(tape / "in.wav", with_dropouts(read_file(tape / "big.wav"), {{12, 0.06}}));
    const run_result rom = run_in(tape, fuse_load_wav + " in.wav rom.szx");
    if (rom.status == 77)
        GTEST_SKIP() << rom.out;
    EXPECT_EQ(rom.status, 1) << rom.out;
    EXPECT_NE(rom.out.find("the ROM's loader failed on the recording"), std::string::npos) << rom.out;
    const run_result r = run_in(tape, srcunpack + " in.wav");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, tape.with_comment(tape.text, 50, 51, "; lines 49-52 damaged in the recording at 0:11.9"));
}

// A tape of two files: each file at its place, chosen by name or number, the
// table of -t as the TAP's, and -x writing what the TAP's files hold.
TEST(Recordings, FilesOfARecordingAreATapesFiles)
{
    const played_tape tape;
    SKIP_UNLESS_MADE(tape);
    const run_result listed = run_in(tape, srcunpack + " -l tape.wav");
    EXPECT_EQ(listed.status, 0) << listed.err;
    // the header of after.tap starts once prog.tap's two blocks and their pauses are played
    EXPECT_EQ(listed.out, "#1   Bytes            \"prog.tap  \"    251  0:00  GENS source\n"
                          "#2   Bytes            \"after.tap \"      8  0:10  GENS source\n");
    EXPECT_EQ(run_in(tape, srcunpack + " tape.wav after.tap").out, run_in(tape, srcunpack + " after.tap").out);
    EXPECT_EQ(run_in(tape, srcunpack + " tape.wav '#2'").out, run_in(tape, srcunpack + " after.tap").out);
    std::string table = run_in(tape, srcunpack + " -t tape.tap").out;
    for (std::size_t at; (at = table.find("tape.tap\t")) != std::string::npos;)
        table.replace(at, 8, "tape.wav");
    EXPECT_EQ(run_in(tape, srcunpack + " -t tape.wav").out, table);
    ASSERT_EQ(run_in(tape, "mkdir x && " + srcunpack + " -x -d x tape.wav").status, 0);
    EXPECT_EQ(read_file(tape / "x" / "prog.tap.asm"), tape.text);
}

// Cut anywhere, a recording ends with a message: what was printed is the
// start of the text, and a cut inside a block names it as cut short.
TEST(Recordings, EveryCutEndsWithAMessage)
{
    const played_tape tape;
    SKIP_UNLESS_MADE(tape);
    const std::string wav = read_file(tape / "prog.wav");
    const std::string csw = read_file(tape / "prog.csw");
    const struct {
        const std::string* whole;
        const char* name;
    } media[] = {{&wav, "cut.wav"}, {&csw, "cut.csw"}};
    for (const auto& m : media) {
        for (const double share : {0.0, 0.001, 0.01, 0.1, 0.5, 0.6, 0.7, 0.8, 0.9, 0.99, 0.999}) {
            const std::size_t size = static_cast<std::size_t>(static_cast<double>(m.whole->size()) * share);
            SCOPED_TRACE(std::string(m.name) + " at " + std::to_string(size));
            write_file(tape / m.name, m.whole->substr(0, size));
            const run_result r = run_in(tape, srcunpack + " " + m.name);
            EXPECT_TRUE(r.status == 0 || r.status == 1) << r.status;
            EXPECT_TRUE(tape.text.starts_with(r.out)) << r.out;
            EXPECT_TRUE(r.err.ends_with("\n") || r.err.ends_with("premature EOF, error")) << r.err;
            if (r.status == 0) {
                EXPECT_EQ(r.out, tape.text);
            }
            const run_result l = run_in(tape, srcunpack + " -l " + m.name);
            EXPECT_TRUE(l.status == 0 || l.status == 1) << l.status;
            if (l.out.find("data cut short") != std::string::npos) {
                EXPECT_NE(l.err.find(": the recording ends inside the block at 0:0"), std::string::npos) << l.err;
            }
        }
    }
}

// Headers written by hand, each refused with one message naming what is wrong.
TEST(Recordings, FormatsOutsideTheListAreRefusedByName)
{
    scratch_dir dir;
    // RIFF, WAVE, a fmt chunk of 16 bytes: tag, channels, rate, bytes a second, frame, bits; then data
    const auto wav = [](const char* fmt) { return "RIFF" + bytes_of("24 00 00 00") + "WAVEfmt " + bytes_of("10 00 00 00") + bytes_of(fmt) + "data" + bytes_of("00 00 00 00"); };
    const std::string csw = "Compressed Square Wave\x1A";
    const struct {
        const char* what;
        std::string file;
        const char* message;
    } cases[] = {
        {"12-bit PCM", wav("01 00 | 01 00 | 44 AC 00 00 | 88 58 01 00 | 02 00 | 0C 00"), "the WAV file's samples are 12-bit PCM, which this program does not read"},
        {"16-bit floating point", wav("03 00 | 01 00 | 44 AC 00 00 | 88 58 01 00 | 02 00 | 10 00"), "the WAV file's samples are 16-bit floating point, which this program does not read"},
        {"MPEG layer 3", wav("55 00 | 01 00 | 44 AC 00 00 | 88 58 01 00 | 02 00 | 10 00"), "the WAV file's format is 0x0055, not PCM or floating point"},
        {"a rate of 0", wav("01 00 | 01 00 | 00 00 00 00 | 00 00 00 00 | 02 00 | 10 00"), "the WAV file's sample rate is 0 Hz: this program reads 8000 Hz and up"},
        {"a rate of 7,999 Hz", wav("01 00 | 01 00 | 3F 1F 00 00 | 7E 3E 00 00 | 02 00 | 10 00"), "the WAV file's sample rate is 7999 Hz: this program reads 8000 Hz and up"},
        {"an absurd rate", wav("01 00 | 01 00 | FF FF FF FF | FF FF FF FF | 02 00 | 10 00"), "the WAV file's sample rate is 4294967295 Hz, which no recording has"},
        {"no channel", wav("01 00 | 00 00 | 44 AC 00 00 | 00 00 00 00 | 00 00 | 10 00"), "the WAV file has 0 channels: this program reads 1 to 8"},
        {"nine channels", wav("01 00 | 09 00 | 44 AC 00 00 | 00 00 00 00 | 12 00 | 10 00"), "the WAV file has 9 channels: this program reads 1 to 8"},
        {"a frame size unlike its samples'", wav("01 00 | 02 00 | 44 AC 00 00 | 88 58 01 00 | 02 00 | 10 00"), "the WAV file's frames are 2 bytes, not 4 for 2 channels of 16 bits"},
        {"a data chunk before the fmt chunk", "RIFF" + bytes_of("24 00 00 00") + "WAVEdata" + bytes_of("00 00 00 00"), "the WAV file's data chunk comes before its fmt chunk"},
        {"no data chunk", "RIFF" + bytes_of("24 00 00 00") + "WAVEfmt " + bytes_of("10 00 00 00 | 01 00 | 01 00 | 44 AC 00 00 | 88 58 01 00 | 02 00 | 10 00"), "the WAV file ends before its data chunk"},
        {"CSW version 3", csw + bytes_of("03 00 | 44 AC 00 00"), "CSW major version 3, which this program does not know"},
        {"CSW compression 3", csw + bytes_of("01 01 | 44 AC | 03 | 00 | 00 00 00"), "the CSW file's compression is 3, which this program does not know"},
        {"CSW at 0 Hz", csw + bytes_of("01 01 | 00 00 | 01 | 00 | 00 00 00"), "the CSW file's sample rate is 0 Hz: this program reads 8000 Hz and up"},
        // the data: silence, and a tone no standard block follows (a pilot at a turbo loader's speed, 800 T-states)
        {"silence", wav("01 00 | 01 00 | 44 AC 00 00 | 88 58 01 00 | 02 00 | 10 00") + std::string(20000, '\0'), "holds no files"},
        {"a turbo pilot", csw + bytes_of("01 01 | 44 AC | 01 | 00 | 00 00 00") + std::string(1000, '\x0A'), "no standard-speed block found in the recording (a turbo or custom loader?)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        write_file(dir / "in", c.file);
        for (const char* form : {" in", " -l in"}) {
            const run_result r = run_in(dir, srcunpack + form);
            EXPECT_EQ(r.status, 1);
            EXPECT_EQ(r.out, "");
            EXPECT_TRUE(r.err.ends_with(srcunpack + ": in: " + c.message + "\n")) << r.err;
        }
    }
}

// A CSW of version 1, its pulses run-length coded as they come: the levels of
// the 8-bit WAV that tape2wav plays, each run of one level a pulse.
TEST(Recordings, CswVersionOneReadsAsTheWav)
{
    const played_tape tape;
    SKIP_UNLESS_MADE(tape);
    const std::string wav = read_file(tape / "prog.wav");
    std::string csw = "Compressed Square Wave\x1A" + bytes_of("01 01 | 44 AC | 01 | 00 | 00 00 00");
    const std::size_t data_at = 44;  // RIFF, a fmt chunk of 16 bytes, the data chunk's header
    std::uint32_t run = 0;
    for (std::size_t i = data_at; i < wav.size(); ++i) {
        ++run;
        if (i + 1 == wav.size() || (static_cast<unsigned char>(wav[i]) >= 0x80) != (static_cast<unsigned char>(wav[i + 1]) >= 0x80)) {
            if (run < 256)
                csw += static_cast<char>(run);
            else
                csw += std::string(1, '\0') + static_cast<char>(run & 0xFF) + static_cast<char>(run >> 8 & 0xFF)
                       + static_cast<char>(run >> 16 & 0xFF) + static_cast<char>(run >> 24);
            run = 0;
        }
    }
    write_file(tape / "v1.csw", csw);
    const run_result r = run_in(tape, srcunpack + " v1.csw");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, tape.text);
}

}  // namespace
