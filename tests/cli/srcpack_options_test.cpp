// srcpack's options before the container's: -n, -q, -c, -e and -a, alone and
// together; -a's tapes as tzxlist and make -j see them.
#include "scratch.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>

namespace {

namespace fs = std::filesystem;

// The same string that starts the program also opens the expected error messages, so a message
// must begin with the program's name exactly as the command line gave it.
const std::string srcpack = srcpack_command();
const std::string srcunpack = srcunpack_command();

// Parentheses matter here: with braces, 100 and 'x' would be read as a list of two characters. At
// 100 bytes it is 21 over the limit of 79 that the warnings name.
const std::string x100(100, 'x');
const std::string cut_warning = "\a warning : line 1 is longer than 79 bytes and is cut\n";

// Taken from the standard output of --help, then expected on standard error after a rejected
// command line: the two texts must agree byte for byte.
std::string usage_text()
{
    scratch_dir dir;
    return run_in(dir, srcpack + " --help").out;
}

// A header block: flag 0, type, the 10-byte name, data length, two parameters.
std::string header_block(char type, const std::string& name, unsigned length, const std::string& parameters)
{
    // The zero flag is built with a count because a "\0" literal would give an empty string. Ten
    // spaces are added before the cut to 10, so "prog" gets six spaces and a longer name loses its
    // end. With four parameter bytes the content is 1 + 1 + 10 + 2 + 4 = 18 bytes, and the
    // checksum makes the 19 (13 00) of the length word.
    return tap_block(std::string(1, '\0') + type + (name + std::string(10, ' ')).substr(0, 10)
                     + word_bytes(length) + parameters);
}

// The flag 0xFF goes in front of the data and counts in the length and checksum. Empty data still
// makes a block, 02 00 FF FF: length 2, the flag, and a checksum equal to it.
std::string data_block(const std::string& data) { return tap_block("\xFF" + data); }

// The TAP file that srcpack makes of the text on its own, as tape name.
std::string tap_alone(const std::string& name, const std::string& text)
{
    // Its own folder keeps the reference file apart from the caller's tapes, so a test can call
    // this in the middle of its work.
    scratch_dir dir;
    // EXPECT and not ASSERT, since gtest's ASSERT macros return without a value and cannot stand
    // in a function that returns a string. The name is put between single quotes for the shell, so
    // it must not hold one itself.
    EXPECT_EQ(run_in(dir, srcpack + " -q -n '" + name + "' -z80 alone.tap", text).status, 0);
    return read_file(dir / "alone.tap");
}

// Each option alone and the pairings that matter; a command line of the
// containers alone keeps its meaning, however it starts.
TEST(SrcpackOptions, EachOptionAndThePairingsThatMatter)
{
    // Fetched once, before the table, because several expected errors are the usage text followed
    // by one more line.
    const std::string usage = usage_text();
    // A case states only what differs from a quiet, successful run that makes out.tap. The
    // designated initializers must keep the order of these members. The fields same_as, records
    // and bytes are separate checks, each made only when it is not empty, so a case with a file
    // but none of the three would not have its contents compared.
    struct option_case {
        const char* what;
        const char* args;
        std::string input = {};
        int status = 0;
        std::string err = {};          // standard error, whole
        const char* file = "out.tap";  // the file the run makes; "" for none at all
        const char* same_as = "";      // the arguments that make the same file without the options
        std::string records = {};      // or the TAP file's record stream
        std::string bytes = {};        // or the whole file
        bool linux_only = false;
    };
    const option_case cases[] = {
        {.what = "-q prints the warnings alone",
         .args = "-q -z80 out.tap",
         .input = "NOP\n" + x100 + "\n",
         .err = "\a warning : line 2 is longer than 79 bytes and is cut\n",
         .same_as = "-z80 out.tap"},
        {.what = "-q keeps the progress words an error needs",
         .args = "-q -tap out.tap",
         .status = 1,
         .err = "Writing to unknown type, must be one of -p3, -z80, -xzx, -dsk, -trd, -scl, -hobeta or -wav\n",
         .file = ""},
        {.what = "-q with a header that cannot be written",
         .args = "-q -p3 /dev/full",
         .status = 1,
         .err = "Writing to error in write header!\n",
         .file = "",
         .linux_only = true},
        // an empty source: the header XOR is 0x91 and 'p' ^ 'r' ^ 'o' ^ 'g' = 0x0A; the spaces cancel
        {.what = "-n names the tape, not the path",
         .args = "-q -n prog -z80 build/prog.tap",
         .file = "build/prog.tap",
         .bytes = bytes_of("13 00 | 00 03 | 70 72 6F 67 20 20 20 20 20 20 | 00 00 | B7 84 A7 06 | 9B | 02 00 | FF | FF")},
        {.what = "-n on an XZX file",
         .args = "-q -n prog -xzx build/prog.xzx",
         .file = "build/prog.xzx",
         .bytes = bytes_of("5A 58 46 31 | 03 | 70 72 6F 67 20 20 20 20 20 20 | 00 00 | B7 84 A7 06")},
        {.what = "-n is cut to 10 bytes",
         .args = "-q -n 'a long name' -z80 out.tap",
         .bytes = bytes_of("13 00 | 00 03 | 61 20 6C 6F 6E 67 20 6E 61 6D | 00 00 | B7 84 A7 06 | 98 | 02 00 | FF | FF")},
        {.what = "an empty -n is ten spaces",
         .args = "-q -n '' -z80 out.tap",
         .bytes = bytes_of("13 00 | 00 03 | 20 20 20 20 20 20 20 20 20 20 | 00 00 | B7 84 A7 06 | 91 | 02 00 | FF | FF")},
        {.what = "-n with -p3",
         .args = "-n prog -p3 out.tap",
         .status = 1,
         .err = usage + srcpack + ": -n does not go with -p3\n",
         .file = ""},
        {.what = "-n with -dsk",
         .args = "-n prog -dsk out.tap A",
         .status = 1,
         .err = usage + srcpack + ": -n does not go with -dsk\n",
         .file = ""},
        {.what = "-a with -xzx",
         .args = "-a -xzx out.tap",
         .status = 1,
         .err = usage + srcpack + ": -a goes only with -z80\n",
         .file = ""},
        {.what = "-a with -wav",
         .args = "-a -wav out.tap",
         .status = 1,
         .err = usage + srcpack + ": -a goes only with -z80\n",
         .file = ""},
        {.what = "-a with -p3",
         .args = "-a -p3 out.tap",
         .status = 1,
         .err = usage + srcpack + ": -a goes only with -z80\n",
         .file = ""},
        {.what = "-a with -dsk",
         .args = "-a -dsk out.tap A",
         .status = 1,
         .err = usage + srcpack + ": -a goes only with -z80\n",
         .file = ""},
        {.what = "an option without a container line after it is the unknown option it was",
         .args = "-q out.tap",
         .status = 1,
         .err = "\nConverting to file: out.tap\nWriting to unknown type, must be one of -p3, -z80, -xzx, -dsk, -trd, -scl, -hobeta or -wav\n",
         .file = ""},
        {.what = "-n and its name without a container line",
         .args = "-n out.tap",
         .status = 1,
         .err = "\nConverting to file: out.tap\nWriting to unknown type, must be one of -p3, -z80, -xzx, -dsk, -trd, -scl, -hobeta or -wav\n",
         .file = ""},
        {.what = "too many arguments after the options", .args = "-q -z80 out.tap x", .status = 1, .err = usage, .file = ""},
        {.what = "an option after the container's",
         .args = "-z80 out.tap -q",
         .status = 1,
         .err = usage + srcpack + ": -q must come before the container option\n",
         .file = ""},
        {.what = "-dsk without its name after the options", .args = "-q -dsk out.tap", .status = 1, .err = usage, .file = ""},
        {.what = "-e with a cut line: exit 1, no file made",
         .args = "-q -e -z80 out.tap",
         .input = x100,
         .status = 1,
         .err = cut_warning + srcpack + ": out.tap: left as it was: -e makes the warning an error\n",
         .file = ""},
        {.what = "-e with a character constant taken for a comment",
         .args = "-q -e -z80 out.tap",
         .input = "LD A,';'\n",
         .status = 1,
         .err = "\a warning : line 1: ';' is taken as the start of a comment\n" + srcpack
                + ": out.tap: left as it was: -e makes the warning an error\n",
         .file = ""},
        {.what = "-e with a full container",
         .args = "-q -e -xzx out.tap",
         .input = std::string(21846, '\n'),
         .status = 1,
         .err = "\a warning : a XZX file can only hold max 65535 bytes of source, the rest is not converted\n" + srcpack
                + ": out.tap: left as it was: the source does not fit one XZX file\n",
         .file = ""},
        {.what = "-e without a warning", .args = "-q -e -z80 out.tap", .input = "NOP\n", .same_as = "-z80 out.tap"},
        {.what = "-e leaves a missing disk image missing",
         .args = "-q -e -dsk out.dsk A",
         .input = x100,
         .status = 1,
         .err = cut_warning + srcpack + ": out.dsk: left as it was: -e makes the warning an error\n",
         .file = ""},
        {.what = "-c keeps a comment as it stands, strings and blanks in it",
         .args = "-q -c -z80 out.tap",
         .input = "LOOP    LD A,1   ; count  \"a;b  'x\n",
         .records = gens_record(1, "LOOP\tLD\tA,1\t; count  \"a;b  'x")},
        {.what = "-c: a character constant is no warning",
         .args = "-q -c -z80 out.tap",
         .input = "  LD A,';'\n",
         .records = gens_record(1, "\tLD\tA,';'")},
        {.what = "-c: a semicolon in a string opens no comment",
         .args = "-q -c -z80 out.tap",
         .input = "DEFM \"a ; b\"  ;c\t d\n",
         .records = gens_record(1, "DEFM\t\"a ; b\"\t;c\t d")},
        {.what = "-c: CR LF and a lone CR end a comment",
         .args = "-q -c -z80 out.tap",
         .input = "; a \r\nNOP ;b\rRET\n",
         .records = gens_record(1, "; a ") + gens_record(2, "NOP\t;b") + gens_record(3, "RET")},
        {.what = "-c: a long comment is cut at 79 bytes",
         .args = "-q -c -z80 out.tap",
         .input = "  ; " + x100 + "\n",
         .err = cut_warning,
         .records = gens_record(1, "\t; " + x100.substr(0, 76)) + gens_record(2, x100.substr(76))},
        // the comment begins 5 bytes before the end of the first 64 KiB block of input
        {.what = "-c: a comment across two blocks of input",
         .args = "-q -c -z80 out.tap",
         .input = "NOP" + std::string(65528, ' ') + "; a \"b  c\n",
         .records = gens_record(1, "NOP\t; a \"b  c")},
        {.what = "-c -e: a cut comment fails the run",
         .args = "-q -c -e -z80 out.tap",
         .input = "  ; " + x100 + "\n",
         .status = 1,
         .err = cut_warning + srcpack + ": out.tap: left as it was: -e makes the warning an error\n",
         .file = ""},
    };
    for (const option_case& c : cases) {
        SCOPED_TRACE(c.what);
        // Leaves out this one case and goes on; GTEST_SKIP would end the test and drop the cases
        // after it.
        if (c.linux_only && skipped_as_linux_only("/dev/full"))
            continue;
        // A new folder for each case, so that an out.tap from an earlier one cannot pass for this
        // run's output.
        scratch_dir dir;
        // Made before the run because some cases write to build/prog.tap or build/prog.xzx. It is
        // there for the other cases too, and the listing below counts on that.
        fs::create_directory(dir / "build");
        const run_result r = run_in(dir, srcpack + " " + c.args, c.input);
        EXPECT_EQ(r.status, c.status);
        // Compared whole, so a case that gives no err also demands that the run print nothing on
        // standard error.
        EXPECT_EQ(r.err, c.err);
        if (std::string(c.file).empty()) {
            // The first ls prints nothing for an empty build folder and the second prints its
            // name, so the expected output is that single line. An out.tap that was made after all
            // would add another.
            EXPECT_EQ(run_in(dir, "ls -A build; ls").out, "build\n");
            continue;
        }
        const std::string made = read_file(dir / c.file);
        if (!std::string(c.same_as).empty()) {
            // The reference run gets a folder of its own because it writes the same file name. The
            // name must be the same, since a tape made without -n carries the name of its file.
            scratch_dir plain;
            // Without -q this run prints its progress, which is thrown away; only the file it
            // makes is of interest.
            run_in(plain, srcpack + " " + c.same_as + " 2>/dev/null", c.input);
            const std::string without = read_file(plain / "out.tap");
            // Compared inside EXPECT_TRUE, with hex dumps as the message, so that a failure prints
            // readable bytes and not raw binary. Other binary comparisons below do the same.
            EXPECT_TRUE(made == without) << hex(made) << "\n" << hex(without);
        }
        if (!c.records.empty()) {
            // Only the records are compared here: a difference in the header, such as the tape
            // name, does not fail such a case.
            EXPECT_EQ(tap_records(made), c.records) << hex(made);
        }
        if (!c.bytes.empty()) {
            EXPECT_EQ(made, c.bytes) << hex(made);
        }
    }
}

// -n names a Hobeta file as FILE's own name would; -trd and -scl take their
// names as NAME, and -n with them prints the usage text.
TEST(SrcpackOptions, NameGivesAHobetaFileItsName)
{
    scratch_dir dir;
    fs::create_directory(dir / "build");
    // Single quotes keep the shell from expanding $C as a variable.
    ASSERT_EQ(run_in(dir, srcpack + " -q -n prog -hobeta 'build/out.$C'", "NOP\n").status, 0);
    ASSERT_EQ(run_in(dir, srcpack + " -q -hobeta 'prog.$C'", "NOP\n").status, 0);
    // The two paths differ in folder and in stem, so equal bytes show that neither gets into the
    // file once -n is given.
    EXPECT_TRUE(read_file(dir / "build" / "out.$C") == read_file(dir / "prog.$C"));
    for (const char* args : {" -n prog -trd d.trd A", " -n prog -scl a.scl A"}) {
        SCOPED_TRACE(args);
        const run_result r = run_in(dir, srcpack + args, "NOP\n");
        EXPECT_EQ(r.status, 1);
        // Only the opening of the usage text is checked, so the rest of what is printed may change
        // without breaking this test.
        EXPECT_TRUE(r.err.starts_with("\nsrcpack - Ascii file")) << r.err;
    }
}

// With -c the round trip gives the comments back, in every container, and a
// second trip changes nothing.
TEST(SrcpackOptions, KeptCommentsComeBackOnTheRoundTrip)
{
    // The third line ends with an unpaired quote inside a comment. If that quote were still open
    // on the next line, the semicolon in "a ; b" would be judged wrongly, so the order of these
    // lines matters.
    const std::string text = "START  LD A,1   ; one, two  three\n  RET\t;\tback\n; a line of its own ;; \"q\n"
                             "  DEFM \"a ; b\" ; c\n";
    // Runs of blanks between fields become one tab, while those after a semicolon stay as typed:
    // the two spaces before "three" and the tab before "back" are still there.
    const std::string cleaned = "START\tLD\tA,1\t; one, two  three\n\tRET\t;\tback\n; a line of its own ;; \"q\n"
                                "\tDEFM\t\"a ; b\"\t; c\n";
    for (const char* option : {"-p3", "-z80", "-xzx"}) {
        SCOPED_TRACE(option);
        scratch_dir dir;
        ASSERT_EQ(run_in(dir, srcpack + " -q -c " + option + " one", text).status, 0);
        const run_result back = run_in(dir, srcunpack + " one");
        EXPECT_EQ(back.status, 0) << back.err;
        EXPECT_EQ(back.out, cleaned);
        // The first file is moved away so that the second can be made under the same name, which a
        // tape carries inside it. The status is that of the last command in the pipe, srcpack; a
        // failure of srcunpack would show in the comparison below.
        ASSERT_EQ(run_in(dir, "mv one first && " + srcunpack + " first 2>/dev/null | " + srcpack + " -q -c " + option + " one").status, 0);
        EXPECT_EQ(read_file(dir / "one"), read_file(dir / "first"));
    }
}

// -a adds a file to a tape or takes the place of the GENS source of its name;
// what is around it stays byte for byte, and tzxlist reads the tape.
TEST(SrcpackOptions, AppendedTapesListWithTzxlist)
{
    scratch_dir dir;
    if (run_in(dir, "command -v tzxlist").status != 0)
        GTEST_SKIP() << "tzxlist is not installed (Debian package fuse-emulator-utils): appended tapes not checked against it";
    if (run_in(dir, "command -v zmakebas").status != 0)
        GTEST_SKIP() << "zmakebas is not installed (Debian package zmakebas): no loader for the tape";
    ASSERT_EQ(run_in(dir, "printf '10 LOAD \"\" SCREEN$\\n20 LOAD \"\" CODE\\n' > l.bas && zmakebas -a 10 -n game -o game.tap l.bas")
                  .status,
              0);
    // a screen after the loader: 6912 bytes of code at 16384
    const std::string start = read_file(dir / "game.tap") + header_block('\3', "screen", 6912, bytes_of("00 40 00 80"))
                              + data_block(std::string(6912, '\x38'));
    // The starting tape holds two files, the loader and the screen, which is four blocks. Its
    // bytes are kept in start to prove later that they have not moved or changed.
    write_file(dir / "game.tap", start);

    const std::string first = "START LD A,1\n", other = "  RET\n", second = "START LD A,2 ; two\n  RET\n";
    // The order is the point: the third run uses the name of the first again, after another file
    // has been added behind it. It must therefore replace a file in the middle of the tape, with a
    // source of a different length.
    for (const auto& [name, text] : {std::pair{"prog", first}, {"other", other}, {"prog", second}}) {
        const run_result r = run_in(dir, srcpack + " -q -n " + name + " -a -z80 game.tap", text);
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.err, "");
    }
    const std::string tape = read_file(dir / "game.tap");
    // The second text of prog stands before other, where the first one was; had it been appended,
    // it would come last.
    EXPECT_TRUE(tape == start + tap_alone("prog", second) + tap_alone("other", other)) << hex(tape);
    const run_result listing = run_in(dir, "tzxlist game.tap");
    EXPECT_EQ(listing.status, 0) << listing.err;
    // Four files, the loader, the screen, prog and other, of a header and a data block each: 8
    // checksums that must pass.
    EXPECT_EQ(count_of(listing.out, "(PASS)"), 8u) << listing.out;
    EXPECT_EQ(count_of(listing.out, "FAIL"), 0u) << listing.out;
    // 33975 is 0x84B7, the first parameter word, stored as B7 84. It is found once because the
    // earlier prog was replaced and not left beside the new one.
    EXPECT_EQ(count_of(listing.out, "Bytes: \"prog      \" CODE  33975"), 1u) << listing.out;
    // These runs had no -c, so the comment "; two" is gone, but the tab that parts it from the
    // operand remains at the end of the line.
    EXPECT_EQ(run_in(dir, srcunpack + " game.tap prog").out, "START\tLD\tA,2\t\n\tRET\n");
}

// What -a takes the place of: the first GENS source file of the tape name,
// by its header or by what it holds, header and data; nothing else.
TEST(SrcpackOptions, AppendReplacesOnlyTheSourceOfItsName)
{
    // One record: two bytes of line number, three of text and the closing 0x0D, which is the 6
    // given as the data length in the headers below.
    const std::string text = "NOP\n";
    const std::string source = header_block('\3', "prog", 6, bytes_of("B7 84 A7 06")) + data_block(gens_record(1, "NOP"));
    // GENS source by its records, under the header of another tool
    const std::string by_content = header_block('\3', "prog", 6, bytes_of("00 80 00 80")) + data_block(gens_record(5, "RET"));
    // Same name and type as a source, but the three bytes hold no 0x0D to end a record, so neither
    // header nor contents make it GENS source.
    const std::string code = header_block('\3', "prog", 3, bytes_of("00 80 00 80")) + data_block(bytes_of("3E 01 C9"));
    const std::string loader = header_block('\0', "prog", 2, bytes_of("0A 00 02 00")) + data_block(bytes_of("0D 0D"));
    // A real source under GENS's own parameters, so the case of its name is the one thing that can
    // keep it from being replaced.
    const std::string other_case = header_block('\3', "PROG", 6, bytes_of("B7 84 A7 06")) + data_block(gens_record(1, "NOP"));
    // A TAP block of length zero: the length word alone, with no flag and no checksum.
    const std::string empty_block = bytes_of("00 00");
    // The expected tapes are put together from this, so a file added or replaced with -a must have
    // the same bytes as one written to a tape of its own.
    const std::string made = tap_alone("prog", text);
    struct append_case {
        const char* what;
        std::string before;
        std::string after;
    } const cases[] = {
        {.what = "an empty file", .before = "", .after = made},
        {.what = "a loader and code of that name stay", .before = loader + code, .after = loader + code + made},
        {.what = "the name is compared byte for byte", .before = other_case, .after = other_case + made},
        {.what = "a source of the name is replaced where it stands", .before = loader + source + code,
         .after = loader + made + code},
        {.what = "and one that is GENS source by content", .before = by_content + loader, .after = made + loader},
        {.what = "only the first of two", .before = source + by_content, .after = made + by_content},
        {.what = "an empty block between its header and data goes with them",
         .before = loader + header_block('\3', "prog", 6, bytes_of("B7 84 A7 06")) + empty_block + data_block(gens_record(1, "NOP")),
         .after = loader + made},
        {.what = "a header of the name without its data stays",
         .before = header_block('\3', "prog", 6, bytes_of("B7 84 A7 06")),
         .after = header_block('\3', "prog", 6, bytes_of("B7 84 A7 06")) + made},
    };
    for (const append_case& c : cases) {
        SCOPED_TRACE(c.what);
        scratch_dir dir;
        // Written even when before is empty: a tape of no bytes is a different case from a missing
        // one, which is tried after the loop.
        write_file(dir / "t.tap", c.before);
        const run_result r = run_in(dir, srcpack + " -q -n prog -a -z80 t.tap", text);
        EXPECT_EQ(r.status, 0) << r.err;
        const std::string tape = read_file(dir / "t.tap");
        EXPECT_TRUE(tape == c.after) << hex(tape);
    }
    scratch_dir dir;
    // With no -n here, the file on the tape is named after the path, hence "new.tap" as the name
    // of the reference.
    ASSERT_EQ(run_in(dir, srcpack + " -q -a -z80 new.tap", text).status, 0);
    EXPECT_TRUE(read_file(dir / "new.tap") == tap_alone("new.tap", text)) << "a missing tape is made";
}

// A tape that is not a well-formed TAP file, or that a replace would spoil, is
// refused before standard input is read; one the run cannot finish is left as
// it was: in each case byte for byte, and no temporary file is left.
TEST(SrcpackOptions, AppendLeavesTheTapeAsItWasOnEveryFailure)
{
    // The header block takes 2 + 19 = 21 bytes and the data block 2 + 4 = 6, 27 in all; that is
    // the offset named in the message when a stray byte follows this tape.
    const std::string good = header_block('\0', "loader", 2, bytes_of("0A 00 02 00")) + data_block(bytes_of("0D 0D"));
    // A case runs in the order tape, stage, then srcpack on path. The default stage, "true", does
    // nothing. t.tap is written in every case, even where path names something else, and so it
    // also appears in left.
    struct refusal {
        const char* what;
        std::string tape = {};      // t.tap's bytes
        const char* stage = "true";  // then run in the folder
        const char* path = "t.tap";
        std::string input = "NOP\n";
        std::string warning = {};   // standard error before the message
        std::string err;            // the message, after srcpack's name
        const char* left = "t.tap\n";  // ls -l's names and link targets afterwards
        bool this_system_only = false;  // hard links, mode bits and symbolic links
    };
    // 21846 empty lines make 65538 bytes of records, past the 65533 of a TAP file. Although -e is
    // given and a warning is printed, the message expected there is that the source does not fit,
    // and not the one about -e.
    const refusal cases[] = {
        {.what = "a block past the end", .tape = bytes_of("05 00 FF"),
         .err = ": t.tap: not a well-formed TAP file: the block at byte 0 runs past the end of the tape\n"},
        {.what = "a tape that ends inside a length", .tape = good + bytes_of("05"),
         .err = ": t.tap: not a well-formed TAP file: the tape ends inside the block at byte 27\n"},
        {.what = "a TZX tape", .tape = bytes_of("5A 58 54 61 70 65 21 1A 01 14"), .err = ": t.tap: not a TAP file\n"},
        {.what = "a folder", .stage = "mkdir d.tap", .path = "d.tap", .err = ": d.tap: not a TAP file\n",
         .left = "d.tap\nt.tap\n"},
        {.what = "a second hard link", .tape = good, .stage = "ln t.tap u.tap",
         .err = ": t.tap: has 2 links: replacing it would part it from the others\n", .left = "t.tap\nu.tap\n",
         .this_system_only = true},
        {.what = "no write bits", .tape = good, .stage = "chmod a-w t.tap", .err = ": t.tap: the image is read-only\n",
         .this_system_only = true},
        {.what = "a link to nothing", .tape = good, .stage = "ln -s gone.tap l.tap", .path = "l.tap",
         .err = ": l.tap: a symbolic link to nothing\n", .left = "l.tap -> gone.tap\nt.tap\n", .this_system_only = true},
        {.what = "a source too long for the tape", .tape = good, .input = std::string(21846, '\n'),
         .warning = "\a warning : a Z80 .TAP file can only hold max 65533 bytes of source, the rest is not converted\n",
         .err = ": t.tap: left as it was: the source does not fit one TAP file\n"},
        {.what = "-e and a warning", .tape = good, .input = x100, .warning = cut_warning,
         .err = ": t.tap: left as it was: -e makes the warning an error\n"},
    };
    for (const refusal& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.this_system_only && testing_foreign_build())
            continue;
        scratch_dir dir;
        write_file(dir / "t.tap", c.tape);
        // An ASSERT, because without its link, folder or mode bits a case would be testing
        // something else; a failure here ends the whole test.
        ASSERT_EQ(run_in(dir, c.stage).status, 0);
        // All cases run with -e; those refused for the tape itself have an input that gives no
        // warning, so -e plays no part in their message.
        const run_result r = run_in(dir, srcpack + " -q -e -a -z80 " + c.path, c.input);
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.err, c.warning + srcpack + c.err);
        // Read back as t.tap whatever path was given, so the tape is also checked when the run was
        // pointed at a folder or a dangling link.
        EXPECT_TRUE(read_file(dir / "t.tap") == c.tape) << "the tape changed";
        // The sed command removes everything up to the time of day and prints only lines that have
        // one, which drops the "total" line. It relies on ls showing a time for files made just
        // now; a link keeps its "-> target".
        EXPECT_EQ(run_in(dir, "ls -l | sed -n 's/.*:[0-9][0-9] //p'").out, c.left);
    }
}

// As root, the new tape keeps the old one's owner and group.
TEST(SrcpackOptions, AppendKeepsTheTapesOwner)
{
    scratch_dir dir;
    if (testing_foreign_build())
        GTEST_SKIP() << "owners are this system's matters";
    if (geteuid() != 0)
        GTEST_SKIP() << "needs root, to give a tape to another owner";
    // The owner and mode are set after the first run, so the second run meets a tape whose owner
    // and group are not those of its own process.
    ASSERT_EQ(run_in(dir, srcpack + " -q -a -z80 t.tap && chown 4321:4322 t.tap && chmod 0640 t.tap", "NOP\n").status, 0);
    ASSERT_EQ(run_in(dir, srcpack + " -q -n two -a -z80 t.tap", "RET\n").status, 0);
    // The struct keyword is needed because stat is also the name of the function called below.
    struct stat status {};
    ASSERT_EQ(stat((dir / "t.tap").c_str(), &status), 0);
    EXPECT_EQ(status.st_uid, 4321u);
    EXPECT_EQ(status.st_gid, 4322u);
    // The mask drops the file type bits and leaves the permission bits, so the mode set by chmod
    // must survive along with the owner.
    EXPECT_EQ(status.st_mode & 07777, 0640u);
    // Two files listed, t.tap's own and "two", show that the second run did rewrite the tape and
    // that the ownership checks are not passing on an untouched file.
    EXPECT_EQ(run_in(dir, srcunpack + " -l t.tap | wc -l").out, "2\n");
}

// make -j over several sources: a tape each, named by -n after the source and
// not the folder, and every source also onto one tape with -a, the runs on it
// taking turns. A source with a warning fails under -e: its tape is not made,
// nor is it put on the shared one.
TEST(SrcpackOptions, MakeJobsBuildTapesWithQuietStrictNamedRuns)
{
    scratch_dir dir;
    if (run_in(dir, "command -v make").status != 0)
        GTEST_SKIP() << "make is not installed (Debian package make)";
    // In these rules $* is the stem, so src/s1.asm is named s1 without its folder. The .added
    // files are stamps: make stops a recipe at its first failing line, so touch runs only when the
    // source went onto the tape. build/all.tap is not a target, so make does not order the runs
    // that write to it.
    write_file(dir / "Makefile",
               ".DELETE_ON_ERROR:\n"
               "SOURCES := $(wildcard src/*.asm)\n"
               "all: $(SOURCES:src/%.asm=build/%.tap) $(SOURCES:src/%.asm=build/%.added)\n"
               "build/%.tap: src/%.asm\n"
               "\t@srcpack -q -e -n $* -z80 $@ < $<\n"
               "build/%.added: src/%.asm\n"
               "\t@srcpack -q -e -n $* -a -z80 build/all.tap < $<\n"
               "\t@touch $@\n");
    fs::create_directories(dir / "src");
    fs::create_directories(dir / "build");
    for (int i = 1; i <= 8; ++i)
        write_file(dir / ("src/s" + std::to_string(i) + ".asm"), "S" + std::to_string(i) + "  LD A," + std::to_string(i) + " ; set\n");
    // The line stays over 79 bytes after its blanks are turned into tabs, so both rules for this
    // source must fail under -e.
    write_file(dir / "src/bad.asm", "  LD HL," + x100 + "\n");

    // The Makefile calls srcpack by its bare name, so the folder of the programs goes first in
    // PATH. -k lets the other targets be built after the bad source fails, and -j8 lets the runs
    // on the shared tape meet.
    const run_result r = run_in(dir, "PATH=" + quoted(programs_dir(dir)) + ":\"$PATH\"; make -k -j8");
    EXPECT_NE(r.status, 0);
    // Two warnings for one bad line: one from the run for its own tape and one from the run for
    // the shared tape.
    EXPECT_EQ(count_of(r.err, "\a warning : line 1 is longer than 79 bytes and is cut\n"), 2u) << r.err;
    EXPECT_EQ(count_of(r.err, "Converting"), 0u) << r.err;
    // One, because the other failing run names build/bad.tap in its message.
    EXPECT_EQ(count_of(r.err, ": build/all.tap: left as it was: -e makes the warning an error\n"), 1u) << r.err;
    // Built up in the byte order of the listing below: all.tap, then for each source its .added
    // before its .tap. The numbers stay at one digit, so counting order and sorted order agree.
    std::string left = "all.tap\n";
    for (int i = 1; i <= 8; ++i) {
        const std::string name = "s" + std::to_string(i);
        SCOPED_TRACE(name);
        const std::string tape = read_file(dir / ("build/" + name + ".tap"));
        // The name starts at offset 4, after two bytes of length, the flag and the type; "s1" and
        // eight spaces fill its ten bytes.
        EXPECT_EQ(tape.substr(4, 10), name + "        ");
        EXPECT_EQ(run_in(dir, srcunpack + " build/all.tap " + name).out, "S" + std::to_string(i) + "\tLD\tA," + std::to_string(i) + "\t\n");
        left += name + ".added\n" + name + ".tap\n";
    }
    // Eight and not nine, since the bad source stays out. Fewer would mean that one run had
    // overwritten what another had added.
    EXPECT_EQ(run_in(dir, srcunpack + " -l build/all.tap | wc -l").out, "8\n");
    // ls -A shows names that begin with a dot too, and LC_ALL=C fixes the sort order, whatever
    // locale the test runs in.
    EXPECT_EQ(run_in(dir, "LC_ALL=C ls -A build").out, left) << "the failed tape, or a temporary file, is left";
}

}  // namespace
