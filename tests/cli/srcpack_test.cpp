// srcpack as a user runs it: exit status, standard error, the file's bytes.
#include "scratch.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <iostream>
#include <unistd.h>
#include <string>
#include <vector>

namespace {

// The command as the shell runs it, which is also the prefix the program puts on its own messages,
// so the expected texts are built from it. It is pasted unquoted into command lines, some inside
// bash -c '...' and some after a cd, so it must hold no apostrophe, nothing the shell would split
// or expand, and no path relative to the current folder.
const std::string srcpack = srcpack_command();

// Compared byte for byte, on standard error after a misuse and on standard output after --help.
// The last line feed matters: a reason such as "-h is no option" is expected right behind this
// text, on a line of its own.
const std::string usage_text =
    "\nsrcpack - Ascii file to Devpac assembler source converter.\n"
    "Cleans Z80 assembler text into GENS source for ZX Spectrum disks and tapes.\n\n"
    "Usage: srcpack -[p3|z80|xzx] file\n"
    "\nThis program takes a ascii file from stdin and convert it to a DEVPAC gens\n"
    "source file. The result will be written in one of the following formats:\n"
    "\n -p3  Spectrum +3 DOS file\n"
    " -z80 Spectrum emulator Z80 v2.01 .TAP file\n"
    " -xzx Spectrum emulator XZX tape file\n"
    "\nTape users, watch out! This program won't check for illegal filenames.\n"
    "\nUsage: srcpack -dsk image [user:]name[.type]\n"
    "\n -dsk writes the +3 DOS file as file name, in user area user (0 unless given),\n"
    "of the +3 disk image, which is made, 180K, when it is not there.\n"
    "\nUsage: srcpack -[trd|scl] image name[.C]\n"
    "       srcpack -hobeta file\n"
    "\n -trd and -scl write the records as TR-DOS code file name of the TR-DOS disk\n"
    "image (made, 80 tracks and 2 sides, when it is not there) or of the .scl\n"
    "archive; -hobeta writes them as a Hobeta file named after file.\n"
    "\nUsage: srcpack [-q] [-c] [-e] -p3 file\n"
    "       srcpack [-q] [-c] [-e] [-n name] [-a] -z80 file\n"
    "       srcpack [-q] [-c] [-e] [-n name] -xzx file\n"
    "       srcpack [-q] [-c] [-e] -dsk image [user:]name[.type]\n"
    "       srcpack [-q] [-c] [-e] -trd image name[.C]\n"
    "       srcpack [-q] [-c] [-e] -scl image name[.C]\n"
    "       srcpack [-q] [-c] [-e] [-n name] -hobeta file\n"
    "       srcpack [-q] [-c] [-e] [-n name] -wav file\n"
    "\nOptions go before the container's option:\n"
    " -n name  with -z80, -xzx or -wav: the tape name, in place of file as typed;\n"
    "          with -hobeta: the file's name, in place of file's own\n"
    " -q       no echo and no progress lines; warnings and errors are still shown\n"
    " -c       comments are kept, from the ';' to the end of the line\n"
    " -e       any warning is an error: exit 1, and the file or image is left as it was\n"
    " -a       with -z80: add the source to the tape file, or replace its source of that name\n";

TEST(Srcpack, WrongArgumentCountPrintsUsage)
{
    // Too few or too many arguments: -dsk takes an image and a name, so one word after it is too
    // few and three are too many. Each string brings its own leading blank because it is pasted
    // straight onto the command, which lets the empty string stand for no arguments at all.
    for (const char* args : {"", " -z80", " -z80 out.tap extra", " -dsk out.tap", " -dsk out.tap A B"}) {
        SCOPED_TRACE(args);
        scratch_dir dir;
        const run_result r = run_in(dir, srcpack + args);
        EXPECT_EQ(r.status, 1);
        // Nothing follows the usage text when only the count is wrong.
        EXPECT_EQ(r.err, usage_text);
        EXPECT_FALSE(std::filesystem::exists(dir / "out.tap"));
    }
}

// Misuse prints the usage text, then what was wrong where the command line
// shows it, and touches no file; exit 1 as for a count of arguments.
TEST(Srcpack, MisuseSaysWhatWasWrong)
{
    // An unknown option gets the usage text here because it is not followed by exactly one
    // argument: -h has none, "-Z80 out.tap x" gives it two. With exactly one the run answers
    // differently, as UnknownOptionLeavesAnExistingFileAlone shows. "-n nm -p3 out.tap x" holds
    // two mistakes, and the one about -n is reported.
    const struct {
        // Shell text, not a list of words: the apostrophes around the escape sequence keep the
        // shell from reading its '[' as a pattern. The escape byte must come back spelled \x1B, so
        // that the message cannot drive the user's terminal.
        const char* args;
        const char* wrong;
    } cases[] = {
        {"-h", "-h is no option: --help lists them"},
        {"-v", "-v is no option: --help lists them"},
        {"--hlep", "--hlep is no option: --help lists them"},
        {"--", "-- is no option: --help lists them"},
        {"-- -z80 out.tap", "-- is no option: --help lists them"},
        {"-q -c -Z80 out.tap x", "-Z80 is no option: --help lists them"},
        {"'-\033[2J'", "-\\x1B[2J is no option: --help lists them"},
        {"-z80 out.tap -q", "-q must come before the container option"},
        {"-z80 -e out.tap", "-e must come before the container option"},
        {"-dsk out.dsk A -c", "-c must come before the container option"},
        {"-hobeta out.tap -n x", "-n must come before the container option"},
        {"-n nm -p3 out.tap", "-n does not go with -p3"},
        {"-n nm -trd out.trd A", "-n does not go with -trd"},
        {"-n nm -scl out.scl A", "-n does not go with -scl"},
        {"-n nm -p3 out.tap x", "-n does not go with -p3"},
        {"-a -xzx out.tap", "-a goes only with -z80"},
        {"-a -hobeta out.tap", "-a goes only with -z80"},
        {"-a -trd out.trd A", "-a goes only with -z80"},
        {"--version -z80 out.tap", "--version goes alone"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args);
        scratch_dir dir;
        // Convertible input is supplied, so a run that went on in spite of the misuse would have
        // something to write and the ls below would show the file.
        const run_result r = run_in(dir, srcpack + " " + c.args, "NOP\n");
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.err, usage_text + srcpack + ": " + c.wrong + "\n");
        EXPECT_EQ(run_in(dir, "ls").out, "");
    }
}

// --help and --version answer on standard output with 0; every other misuse keeps the usage text and 1.
TEST(Srcpack, AnswersHelpAndVersionOnStandardOutput)
{
    scratch_dir dir;
    const run_result help = run_in(dir, srcpack + " --help");
    EXPECT_EQ(help.status, 0);
    EXPECT_EQ(help.out, usage_text);
    EXPECT_EQ(help.err, "");
    const run_result version = run_in(dir, srcpack + " --version");
    EXPECT_EQ(version.status, 0);
    // The version line begins with the plain program name, unlike the error messages, which begin
    // with the command as typed. PROJECT_VERSION has to be text that can be joined to a
    // std::string.
    EXPECT_EQ(version.out, std::string("srcpack ") + PROJECT_VERSION + "\n");
    // Only the first element spells out std::pair: the type of the whole list is deduced from it,
    // and the bare braces after it are converted to that type. Removing or reordering the first
    // entry needs std::pair on the new first one.
    for (const auto& [args, wrong] : {std::pair{" --help x y", "--help goes alone"},
                                      {" -help", "-help is no option: --help lists them"},
                                      {" --Version", "--Version is no option: --help lists them"}}) {
        SCOPED_TRACE(args);
        const run_result r = run_in(dir, srcpack + args);
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.err, usage_text + srcpack + ": " + wrong + "\n");
    }
    // Each write to /dev/full fails for lack of space, so the run has to notice that its help text
    // did not get out and must not end with 0.
    if (!skipped_as_linux_only("> /dev/full")) {
        EXPECT_EQ(run_in(dir, srcpack + " --help > /dev/full").status, 1);
    }
    // One folder serves all the runs of this test, so this single listing covers each of them.
    EXPECT_EQ(run_in(dir, "ls").out, "");
}

TEST(Srcpack, UnknownOptionLeavesAnExistingFileAlone)
{
    // Near misses: wrong case, a letter too many, no dash, a prefix of -p3, and nothing. An option
    // has to match exactly, or a typing slip would overwrite the file named after it.
    for (const char* option : {"-Z80", "-z80x", "z80", "-p", "", "-DSK"}) {
        SCOPED_TRACE(option);
        scratch_dir dir;
        write_file(dir / "out.tap", "precious");
        // The apostrophes keep the empty option as an argument of its own; without them the shell
        // would drop it and the run would fail on the count of arguments instead.
        const run_result r = run_in(dir, srcpack + " '" + option + "' out.tap", "NOP\n");
        EXPECT_EQ(r.status, 1);
        // With one file after the unknown option, the run announces the conversion first and then
        // names the containers it knows, without the usage text. The file must not have been
        // opened for truncation by then.
        EXPECT_EQ(r.err, "\nConverting to file: out.tap\nWriting to unknown type, must be one of -p3, -z80, -xzx, -dsk, -trd, -scl, -hobeta or -wav\n");
        EXPECT_EQ(read_file(dir / "out.tap"), "precious");
    }
}

TEST(Srcpack, UnknownOptionCreatesNoFile)
{
    scratch_dir dir;
    EXPECT_EQ(run_in(dir, srcpack + " -tap out.tap").status, 1);
    EXPECT_FALSE(std::filesystem::exists(dir / "out.tap"));
}

TEST(Srcpack, ConvertsAndEchoesEachLine)
{
    scratch_dir dir;
    // Three rules in one input: a run of blanks becomes one TAB, a comment goes but the blanks
    // before it still leave their TAB, and text between double quotes keeps its blanks and its
    // ';'.
    const run_result r = run_in(dir, srcpack + " -z80 out.tap", "LOOP    LD A,1   ; x\n;only\n  DEFM \"a ;b\"\n");
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "\nConverting to file: out.tap\nWriting to Z80\nLOOP\tLD\tA,1\t\n\n\tDEFM\t\"a ;b\"\n");
    // The echo goes to standard error, so standard output stays empty.
    EXPECT_EQ(r.out, "");
    const std::string file = read_file(dir / "out.tap");
    // A record is a line number in two bytes, low byte first, then the text, then 0D. The line
    // that held only a comment still takes number 2 with an empty text, so the line after it is
    // number 3.
    EXPECT_EQ(tap_records(file), bytes_of("01 00 | 4C 4F 4F 50 09 4C 44 09 41 2C 31 09 | 0D"
                                          "| 02 00 | 0D"
                                          "| 03 00 | 09 44 45 46 4D 09 22 61 20 3B 62 22 | 0D"))
        << hex(file);
}

TEST(Srcpack, EmptyInputGivesEmptyContainers)
{
    // In the TAP bytes 13 00 announces a header block of 19 bytes: flag, type 03, ten name bytes,
    // six parameter bytes and the checksum DF, the XOR of the 18 bytes before it. The data block
    // has length 2, its flag FF and its checksum, which is FF again because no data byte changes
    // it.
    struct empty_case {
        const char* option;
        const char* word;
        // The +3 DOS header is 13 bytes, 114 zeros and a checksum, 128 in all, and its length
        // field 80 00 counts the header itself. The checksum is the sum of the 127 bytes before it
        // modulo 256: 2F8 in hexadecimal, so F8.
        std::string expected;
    } const cases[] = {
        {"-z80", "Z80", bytes_of("13 00 00 03 6F 75 74 20 20 20 20 20 20 20 00 00 B7 84 A7 06 | DF | 02 00 FF FF")},
        {"-xzx", "XZX", bytes_of("5A 58 46 31 03 6F 75 74 20 20 20 20 20 20 20 00 00 B7 84 A7 06")},
        {"-p3", "+3 DOS", bytes_of("50 4C 55 53 33 44 4F 53 1A 01 00 80 00") + std::string(114, '\0') + bytes_of("F8")},
    };
    for (const empty_case& c : cases) {
        SCOPED_TRACE(c.option);
        scratch_dir dir;
        // No input is given, which is not an error when standard input is not a terminal. The name
        // "out" is padded with seven blanks to the ten bytes of the tape name.
        const run_result r = run_in(dir, srcpack + " " + c.option + " out");
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.err, std::string("\nConverting to file: out\nWriting to ") + c.word + "\n");
        const std::string file = read_file(dir / "out");
        EXPECT_EQ(file, c.expected) << hex(file);
    }
}

// A line is cleaned whole and then cut, so the cut falls in the cleaned text;
// the warning comes just before the echo of a line's second piece.
TEST(Srcpack, CutsCleanedLinesLongerThan79Bytes)
{
    const std::string x79(79, 'x');
    // The warning names the line of the input, not the number of a record; the two drift apart
    // once a line gives several records.
    const std::string cut_warning = "\a warning : line 2 is longer than 79 bytes and is cut\n";
    struct long_case {
        const char* what;
        std::string in;
        std::string records;
        std::string echo;
    } const cases[] = {
        {"blanks collapse before the cut", "A\nx:" + std::string(76, ' ') + "LD A,1\n", gens_record(1, "A") + gens_record(2, "x:\tLD\tA,1"),
         "A\nx:\tLD\tA,1\n"},
        {"exactly 79 bytes: no empty record after it", "A\n" + x79 + "\n", gens_record(1, "A") + gens_record(2, x79), "A\n" + x79 + "\n"},
        {"a long comment is dropped whole", "A\nNOP ;" + std::string(300, 'c') + "\nRET\n",
         gens_record(1, "A") + gens_record(2, "NOP\t") + gens_record(3, "RET"), "A\nNOP\t\nRET\n"},
        {"200 bytes: three pieces, one warning", "A\n" + std::string(200, 'y') + "\nB\n",
         gens_record(1, "A") + gens_record(2, std::string(79, 'y')) + gens_record(3, std::string(79, 'y')) + gens_record(4, std::string(42, 'y'))
             + gens_record(5, "B"),
         "A\n" + std::string(79, 'y') + "\n" + cut_warning + std::string(79, 'y') + "\n" + std::string(42, 'y') + "\nB\n"},
        {"a string straddling the cut stays a string", "A\nDEFM \"" + std::string(80, ' ') + ";\"\n",
         gens_record(1, "A") + gens_record(2, "DEFM\t\"" + std::string(73, ' ')) + gens_record(3, std::string(7, ' ') + ";\""),
         "A\nDEFM\t\"" + std::string(73, ' ') + "\n" + cut_warning + std::string(7, ' ') + ";\"\n"},
        {"last line without a line feed", "A\nB", gens_record(1, "A") + gens_record(2, "B"), "A\nB\n"},
    };
    for (const long_case& c : cases) {
        SCOPED_TRACE(c.what);
        scratch_dir dir;
        // Status 0 although lines are cut: without -e a warning does not make the run fail.
        const run_result r = run_in(dir, srcpack + " -z80 out.tap", c.in);
        EXPECT_EQ(r.status, 0);
        const std::string records = tap_records(read_file(dir / "out.tap"));
        EXPECT_EQ(records, c.records) << "got      " << hex(records) << "\nexpected " << hex(c.records);
        EXPECT_EQ(r.err, "\nConverting to file: out.tap\nWriting to Z80\n" + c.echo);
    }
}

// "first,first+1,...,last", a data table's list.
std::string numbers(int first, int last)
{
    // numbers(1, 3) gives "1,2,3"; a first above last gives an empty list. The comma goes before
    // each number but the first, so none is left at the end.
    std::string list;
    for (int n = first; n <= last; ++n)
        list += (n == first ? "" : ",") + std::to_string(n);
    return list;
}

// Line 2 of a text, too long for a record, and the records it gives.
struct long_line_case {
    const char* what;
    // Pasted directly before the container option, so a value that is not empty must end with a
    // blank, as "-c " does.
    const char* options;
    std::string line;
    // The text of each record, without line number or 0D; the numbering is left to the test.
    std::vector<std::string> records;  // line 2's, as srcunpack prints them
    std::string echo;                  // standard error from line 2 on, warnings and all
    // False also where only the comment is cut, since the rest of a comment would stand in the
    // source as a line of its own.
    bool kept_whole;                   // the records assemble to the line's bytes: -e lets it pass
};

// These constants and x100 must stay above long_line_cases: objects of one source file are
// initialised in the order they are written, and the table copies their text while it is being
// built.
const std::string split_warning_2 = "\a warning : line 2 is longer than 79 bytes and is split into 2 statements\n";
const std::string cut_warning_2 = "\a warning : line 2 is longer than 79 bytes and is cut\n";
const std::string x100(100, 'x');

// A split fills each statement up to 79 bytes. "TABLE:", a TAB, DEFB and a TAB take 12, the list 1
// to 25 takes 65, which makes 77, and ",26" would make 80. Later statements repeat the directive
// but not the label, and begin with a TAB. With -c the comment goes to the last statement; if it
// does not fit, that statement is reduced to one item, here 30, and the comment is cut at 79: 10
// bytes and then 69 of the x's.
const long_line_case long_line_cases[] = {
    {"DEFB with a label", "", "TABLE: DEFB " + numbers(1, 32),
     {"TABLE:\tDEFB\t" + numbers(1, 25), "\tDEFB\t" + numbers(26, 32)},
     "TABLE:\tDEFB\t" + numbers(1, 25) + "\n" + split_warning_2 + "\tDEFB\t" + numbers(26, 32) + "\n", true},
    {"DEFW in lower case, three statements", "", "  defw " + numbers(1000, 1030) + "   ; words",
     {"\tdefw\t" + numbers(1000, 1013), "\tdefw\t" + numbers(1014, 1027), "\tdefw\t" + numbers(1028, 1030) + "\t"},
     "\tdefw\t" + numbers(1000, 1013) + "\n\a warning : line 2 is longer than 79 bytes and is split into 3 statements\n\tdefw\t"
         + numbers(1014, 1027) + "\n\tdefw\t" + numbers(1028, 1030) + "\t\n",
     true},
    {"never at a comma between apostrophes", "", "  DEFB " + numbers(1, 27) + ",',',\",\"," + numbers(1, 5),
     {"\tDEFB\t" + numbers(1, 27), "\tDEFB\t',',\",\"," + numbers(1, 5)},
     "\tDEFB\t" + numbers(1, 27) + "\n" + split_warning_2 + "\tDEFB\t',',\",\"," + numbers(1, 5) + "\n", true},
    {"DEFM of one string", "", "MSG DEFM \"" + std::string(60, '-') + " ; a, b " + std::string(30, '-') + "\"",
     {"MSG\tDEFM\t\"" + std::string(60, '-') + " ; a, b \"", "\tDEFM\t\"" + std::string(30, '-') + "\""},
     "MSG\tDEFM\t\"" + std::string(60, '-') + " ; a, b \"\n" + split_warning_2 + "\tDEFM\t\"" + std::string(30, '-') + "\"\n", true},
    {"-c: the comment with the last statement", "-c ", "  DEFB " + numbers(1, 30) + " ; the table",
     {"\tDEFB\t" + numbers(1, 27), "\tDEFB\t" + numbers(28, 30) + "\t; the table"},
     "\tDEFB\t" + numbers(1, 27) + "\n" + split_warning_2 + "\tDEFB\t" + numbers(28, 30) + "\t; the table\n", true},
    {"-c: a comment too long for the last statement is cut", "-c ", "  DEFB " + numbers(1, 30) + " ;" + x100,
     {"\tDEFB\t" + numbers(1, 27), "\tDEFB\t" + numbers(28, 29), "\tDEFB\t30\t;" + x100.substr(0, 69), x100.substr(69)},
     "\tDEFB\t" + numbers(1, 27) + "\n\a warning : line 2 is longer than 79 bytes and is split into 3 statements\n\tDEFB\t"
         + numbers(28, 29) + "\n\tDEFB\t30\t;" + x100.substr(0, 69) + "\n" + cut_warning_2 + x100.substr(69) + "\n",
     false},
    {"a single item longer than a record is cut", "", "  DEFB " + std::string(100, '1'),
     {"\tDEFB\t" + std::string(73, '1'), std::string(27, '1')},
     "\tDEFB\t" + std::string(73, '1') + "\n" + cut_warning_2 + std::string(27, '1') + "\n", false},
    {"a string with a quote inside is cut", "", "  DEFM \"say \"\"hi\"\" " + x100 + "\"",
     {"\tDEFM\t\"say \"\"hi\"\" " + x100.substr(0, 61), x100.substr(61) + "\""},
     "\tDEFM\t\"say \"\"hi\"\" " + x100.substr(0, 61) + "\n" + cut_warning_2 + x100.substr(61) + "\"\n", false},
};

std::string text_lines(const std::vector<std::string>& lines)
{
    // The form in which srcunpack prints records: each one a line with its line feed, the last
    // included.
    std::string text;
    for (const std::string& line : lines)
        text += line + "\n";
    return text;
}

// The statements of a split line, or the pieces of a cut one, are records of
// their own; srcunpack gives them back as lines. A cut, which changes the
// program, fails with -e; a split, which keeps it, does not.
TEST(Srcpack, SplitsLongDataLinesIntoStatementsAndCutsTheRest)
{
    for (const long_line_case& c : long_line_cases) {
        SCOPED_TRACE(c.what);
        scratch_dir dir;
        // The lines around the long one show that the numbering before it is not disturbed and
        // goes on correctly after it.
        const std::string input = "START: NOP\n" + c.line + "\nEND\n";
        const run_result r = run_in(dir, srcpack + " " + c.options + "-z80 out.tap", input);
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.err, "\nConverting to file: out.tap\nWriting to Z80\nSTART:\tNOP\n" + c.echo + "END\n");
        std::string records = gens_record(1, "START:\tNOP");
        unsigned number = 2;
        for (const std::string& text : c.records)
            records += gens_record(number++, text);
        records += gens_record(number, "END");
        EXPECT_EQ(tap_records(read_file(dir / "out.tap")), records);
        // A round trip through the reader: the split statements come back as separate lines and
        // are not joined again.
        EXPECT_EQ(run_in(dir, srcunpack_command() + " out.tap").out, "START:\tNOP\n" + text_lines(c.records) + "END\n");
        // The same line into another container with -e, where the status tells the two warnings
        // apart: a split still ends with 0, a cut with 1.
        const run_result strict = run_in(dir, srcpack + " -q -e " + c.options + "-xzx out.xzx", input);
        EXPECT_EQ(strict.status, c.kept_whole ? 0 : 1) << strict.err;
    }
}

// What GENS assembles from the split statements is what it assembles from the
// long line; pasmo, which reads GENS's TAB layout, stands in for it.
TEST(Srcpack, SplitStatementsAssembleToTheBytesOfTheLongLine)
{
    scratch_dir dir;
    if (run_in(dir, "command -v pasmo").status != 0)
        GTEST_SKIP() << "pasmo is not installed (Debian package pasmo)";
    // Lines that are cut are passed over, because their pieces are not the same program any more
    // and there would be no equal bytes to expect.
    for (const long_line_case& c : long_line_cases) {
        if (!c.kept_whole)
            continue;
        SCOPED_TRACE(c.what);
        write_file(dir / "long.asm", "START: NOP\n" + c.line + "\nEND\n");
        // The steps are joined with &&, so a failure of any of them, pasmo included, shows in the
        // one status. The assertion has to end the test there, since the comparison below would
        // otherwise read files left by the case before.
        ASSERT_EQ(run_in(dir, srcpack + " -q " + c.options + "-z80 out.tap < long.asm && " + srcunpack_command()
                                  + " out.tap > split.asm && pasmo --bin long.asm long.bin && pasmo --bin split.asm split.bin")
                      .status,
                  0);
        const std::string bytes = read_file(dir / "long.bin");
        // Guards against an empty comparison: NOP gives one byte and each record must give more
        // than one on average. If pasmo skipped the data in both texts, the two outputs would
        // agree without proving anything.
        EXPECT_GT(bytes.size(), 1u + c.records.size());
        EXPECT_EQ(hex(read_file(dir / "split.bin")), hex(bytes));
    }
}

// The container fills at a line's second piece: no cut warning, the full warning.
TEST(Srcpack, FullContainerAtASecondPieceBringsNoCutWarning)
{
    scratch_dir dir;
    // 21,817 empty records of 3 bytes and a first piece of 82 fill the 65,533 bytes exactly
    const std::string filler = repeated(21817, "\n");
    // The last line is 89 bytes, so it has a second piece of ten b's, and that piece is the one
    // for which no byte is left.
    const std::string input = filler + std::string(79, 'a') + std::string(10, 'b') + "\n";
    const run_result r = run_in(dir, srcpack + " -z80 out.tap", input);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err.find("is cut"), std::string::npos);
    const std::string full = "\a warning : a Z80 .TAP file can only hold max 65533 bytes of source, the rest is not converted\n"
                             + srcpack + ": out.tap: left as it was: the source does not fit one Z80 .TAP file\n";
    ASSERT_GE(r.err.size(), full.size());
    // The 80 bytes before the final messages are the echo of the first piece, 79 bytes and a line
    // feed. This shows that the piece was written and that nothing was printed between it and the
    // warning about the full container.
    EXPECT_EQ(r.err.substr(r.err.size() - full.size() - 80), std::string(79, 'a') + "\n" + full);
}

// Text from Windows and classic Mac OS editors: every line end, and a UTF-8
// mark first, gives the file and echo of LF text. Starting with a comment, the
// CR-only text once came out as one comment line.
TEST(Srcpack, OtherLineEndsAndAMarkGiveTheSameFileAndEcho)
{
    const std::string lf = "; demo\nSTART  LD HL,MSG ; point\n  DEFM \"hi there\"\n" + std::string(120, 'z') + "\n\nEND\n";
    // Puts the given line end in place of each line feed, so the three inputs differ from the LF
    // text in nothing else.
    const auto with_line_end = [&](const std::string& end) {
        std::string text;
        for (char c : lf)
            text += c == '\n' ? end : std::string(1, c);
        return text;
    };
    const struct {
        const char* what;
        std::string in;
    } cases[] = {
        {"CR LF", with_line_end("\r\n")},
        {"lone CR", with_line_end("\r")},
        {"UTF-8 mark and CR LF", "\xEF\xBB\xBF" + with_line_end("\r\n")},
    };
    // Two folders, so that both runs can write out.tap: the name goes into the tape header and
    // into the echo, and a different one would spoil the comparison.
    scratch_dir a;
    const run_result with_lf = run_in(a, srcpack + " -z80 out.tap", lf);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        scratch_dir b;
        const run_result r = run_in(b, srcpack + " -z80 out.tap", c.in);
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.err, with_lf.err);
        EXPECT_EQ(read_file(b / "out.tap"), read_file(a / "out.tap"));
    }
}

// UTF-16 text ends the run as a failed read of standard input does: FILE keeps
// its unfinished header, and IMAGE stays as it was, or is not made.
TEST(Srcpack, RefusesUtf16Text)
{
    const std::string refusal = srcpack + ": standard input is UTF-16 text: save it as ASCII or UTF-8\n";
    const std::string unfinished_tap = bytes_of("13 00 | 00 03 | 6F 75 74 2E 74 61 70 20 20 20 | FF FF | B7 84 A7 06 | 00"
                                                "| FF FF | FF");  // lengths that announce more than the file holds
    const struct {
        const char* what;
        // The length 12 is given because the text holds zero bytes: built from the literal alone,
        // the string would end at the first of them.
        std::string in;
    } cases[] = {
        {"little-endian, as PowerShell writes it", std::string("\xFF\xFEN\0O\0P\0\r\0\n\0", 12)},
        {"big-endian", std::string("\xFE\xFF\0N\0O\0P\0\r\0\n", 12)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        scratch_dir dir;
        const run_result tap = run_in(dir, srcpack + " -z80 out.tap", c.in);
        // The refusal comes after the conversion was announced, as for a read error, since the
        // mark is seen only when the input is read.
        EXPECT_EQ(tap.status, 1);
        EXPECT_EQ(tap.err, "\nConverting to file: out.tap\nWriting to Z80\n" + refusal);
        EXPECT_FALSE(std::filesystem::exists(dir / "out.tap"));
        // written in place, through another link: the header alone
        EXPECT_EQ(run_in(dir, ": > in-place && ln in-place link && " + srcpack + " -n out.tap -z80 in-place", c.in).status, 1);
        EXPECT_EQ(hex(read_file(dir / "in-place")), hex(unfinished_tap));

        // The image first gets a file A, so that the refused run for B has contents it could
        // damage; the image is then compared whole.
        ASSERT_EQ(run_in(dir, srcpack + " -dsk disk.dsk A", "NOP\n").status, 0);
        const std::string image = read_file(dir / "disk.dsk");
        const run_result disk = run_in(dir, srcpack + " -dsk disk.dsk B", c.in);
        EXPECT_EQ(disk.status, 1);
        EXPECT_EQ(disk.err, "\nConverting to file: disk.dsk\nWriting to +3 disk\n" + refusal);
        EXPECT_EQ(read_file(dir / "disk.dsk"), image);
        EXPECT_EQ(run_in(dir, srcpack + " -dsk new.dsk B", c.in).status, 1);
        EXPECT_FALSE(std::filesystem::exists(dir / "new.dsk"));
    }
}

// LD A,';' loses its ';' as before, with a warning just before the echo of the
// record where the comment begins: the line's first, unless the line is cut
// before it.
TEST(Srcpack, WarnsOfASemicolonBetweenApostrophes)
{
    const std::string x79(79, 'x');
    const std::string input = "  LD A,';'\n  CP ' ' ; blank\n  CP ';' ; not a comment\n" + x79 + "';'\n  RET\n";
    scratch_dir dir;
    const run_result r = run_in(dir, srcpack + " -z80 out.tap", input);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "\nConverting to file: out.tap\nWriting to Z80\n"
                     "\a warning : line 1: ';' is taken as the start of a comment\n"
                     "\tLD\tA,'\n"
                     "\tCP\t'\t'\t\n"
                     "\a warning : line 3: ';' is taken as the start of a comment\n"
                     "\tCP\t'\n"
                         + x79 + "\n"
                         "\a warning : line 4 is longer than 79 bytes and is cut\n"
                         "\a warning : line 4: ';' is taken as the start of a comment\n"
                         "'\n"
                         "\tRET\n");
    EXPECT_EQ(tap_records(read_file(dir / "out.tap")),
              gens_record(1, "\tLD\tA,'") + gens_record(2, "\tCP\t'\t'\t") + gens_record(3, "\tCP\t'") + gens_record(4, x79) + gens_record(5, "'")
                  + gens_record(6, "\tRET"));
}

// Empty lines make 3-byte records; each container takes as many as its length
// fields allow. A FILE with another hard link is written in place, and keeps
// what fits; any other is left as it was.
TEST(Srcpack, StopsCleanlyWhenTheContainerIsFull)
{
    // The limits in numbers: XZX takes 65,535 bytes, exactly 21,845 records of 3. A TAP block also
    // counts its flag and checksum, which leaves 65,533, so 21,844 records fit with one byte to
    // spare. +3 DOS counts its 128-byte header, which leaves 65,407, enough for 21,802.
    struct full_case {
        const char* option;
        const char* name;
        std::size_t records;  // that fit
        // Bytes before the first record. For TAP these are the header block with its length, 2 +
        // 19, then the data block's length and flag, 2 + 1.
        std::size_t header;
        // Bytes after the last record: the checksum of the TAP data block.
        std::size_t trailer;
        // Offset of the field with the source's length, two bytes, low byte first. In TAP it
        // follows the block length, flag, type and name: 2 + 1 + 1 + 10 = 14.
        std::size_t length_at;
        unsigned length_field;
    } const cases[] = {
        {"-xzx", "XZX", 21845, 21, 0, 15, 65535},
        {"-z80", "Z80 .TAP", 21844, 24, 1, 14, 65532},
        {"-p3", "+3 DOS", 21802, 128, 0, 11, 65406 + 128},
    };
    for (const full_case& c : cases) {
        SCOPED_TRACE(c.option);
        // No record too many, one and five: the first shows that a container filled to its limit
        // is no error, the last that the warning still comes once.
        for (std::size_t extra : {0, 1, 5}) {
            SCOPED_TRACE(extra);
            scratch_dir dir;
            const std::string input = repeated(c.records + extra, "\n");
            // There is no file of this name before the run, so "left as it was" means that none is
            // made when the source does not fit.
            const run_result replacing = run_in(dir, srcpack + " " + c.option + " kept", input);
            EXPECT_EQ(replacing.status, extra ? 1 : 0);
            EXPECT_EQ(std::filesystem::exists(dir / "kept"), extra == 0);
            if (extra > 0) {
                EXPECT_TRUE(replacing.err.ends_with(srcpack + ": kept: left as it was: the source does not fit one " + c.name
                                                    + " file\n"));
            }
            const run_result r = run_in(dir, ": > out && ln out link && " + srcpack + " " + c.option + " out", input);
            const std::string file = read_file(dir / "out");
            // The same size for each value of extra: the record that did not fit must leave no
            // part of itself behind, and the checksum still follows the last whole record.
            EXPECT_EQ(file.size(), c.header + 3 * c.records + c.trailer);
            // The bytes go through unsigned char because plain char may be signed, which would
            // turn FF into -1. For TAP they are FC FF: 252 + 256 * 255 = 65532.
            EXPECT_EQ(static_cast<unsigned char>(file[c.length_at]) + 256u * static_cast<unsigned char>(file[c.length_at + 1]),
                      c.length_field);
            const std::string warning = std::string("\a warning : a ") + c.name + " file can only hold max ";
            EXPECT_EQ(r.status, extra ? 1 : 0);
            EXPECT_EQ(r.err.find(warning) != std::string::npos, extra > 0) << r.err.substr(r.err.size() - 200);
            // one echo line per record written, none for the one that did not fit
            EXPECT_EQ(static_cast<std::size_t>(std::count(r.err.begin(), r.err.end(), '\n')), 3 + c.records + (extra ? 1 : 0));
        }
    }
}

TEST(Srcpack, HeaderWriteFailureIsReported)
{
    scratch_dir dir;
    for (const char* option : {"-p3", "-z80", "-xzx"}) {
        SCOPED_TRACE(option);
        if (skipped_as_linux_only(srcpack + " " + option + " /dev/full"))
            continue;
        const run_result r = run_in(dir, srcpack + " " + option + " /dev/full", "NOP\n");
        EXPECT_EQ(r.status, 1);
        // The error takes the place of the container's name, so the header is already out, and has
        // failed, before "Z80" or the like is printed.
        EXPECT_EQ(r.err, "\nConverting to file: /dev/full\nWriting to error in write header!\n");
    }
}

TEST(Srcpack, OutputThatCannotBeCreated)
{
    scratch_dir dir;
    const run_result r = run_in(dir, srcpack + " -z80 no/such/dir.tap", "NOP\n");
    EXPECT_EQ(r.status, 1);
    // No "Converting to file" line comes first: the output is opened before anything is announced.
    EXPECT_EQ(r.err, srcpack + ": can't create no/such/dir.tap\n\n" + srcpack + ": no/such/dir.tap: No such file or directory\n");
}

TEST(Srcpack, LaterWriteFailuresAreReported)
{
    // The commands run inside bash -c '...', so they may quote with double quotes only. bash is
    // needed for PIPESTATUS, which gives the status of srcpack and not that of the last command in
    // the pipe.
    struct failure_case {
        const char* what;
        std::string command;
        // The system's reason is part of the text: "Illegal seek" is what a pipe or FIFO answers,
        // where the length fields could not be filled in afterwards. The FIFO without a reader
        // also shows that the run ends, though a plain open for writing would wait for a reader.
        std::string message;
    } const cases[] = {
        // standard error goes through a pipe, which the size limit does not cover
        {"file size limit", "(trap \"\" XFSZ; ulimit -f 8; exec " + srcpack + " -z80 out.tap) 2>&1 | tail -c 200 >&2; exit ${PIPESTATUS[0]}",
         srcpack + ": can't write out.tap: File too large\n"},
        {"a pipe", srcpack + " -xzx /dev/stdout | cat > /dev/null; exit ${PIPESTATUS[0]}",
         srcpack + ": can't seek in /dev/stdout: Illegal seek\n"},
        {"file size limit, the signal not ignored by the caller", "(ulimit -f 8; exec " + srcpack + " -z80 out.tap) 2>&1 | tail -c 200 >&2; exit ${PIPESTATUS[0]}",
         srcpack + ": can't write out.tap: File too large\n"},
        {"a FIFO with a reader", "mkfifo fifo; cat fifo > /dev/null & " + srcpack + " -p3 fifo; s=$?; : > fifo; wait; exit $s",
         srcpack + ": can't seek in fifo: Illegal seek\n"},
        {"a FIFO without a reader", "mkfifo fifo; " + srcpack + " -p3 fifo", srcpack + ": can't seek in fifo: Illegal seek\n"},
    };
    // Each line becomes a record of 11 bytes, 22,000 in all, well beyond the 8 KiB that ulimit -f
    // 8 allows in bash, so the failure comes after the header was written.
    const std::string input = repeated(2000, "  LD A,B ; copy\n");
    for (const failure_case& c : cases) {
        SCOPED_TRACE(c.what);
        if (skipped_as_linux_only(c.command))
            continue;
        scratch_dir dir;
        const run_result r = run_in(dir, "bash -c '" + c.command + "'", input);
        EXPECT_EQ(r.status, 1);
        // Has to stop the test: the sizes are unsigned, so a shorter text would make the
        // subtraction below wrap round and substr throw.
        ASSERT_GE(r.err.size(), c.message.size());
        EXPECT_EQ(r.err.substr(r.err.size() - c.message.size()), c.message);
    }
}

TEST(Srcpack, ReadErrorOnStandardInputIsNotEndOfInput)
{
    if (skipped_as_linux_only(srcpack + " -z80 out.tap < ."))
        GTEST_SKIP();
    scratch_dir dir;
    // Standard input is the folder itself: it can be opened, but reading it fails. Taken for the
    // end of the input, that would give an empty tape and status 0.
    const run_result r = run_in(dir, srcpack + " -z80 out.tap < .");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "\nConverting to file: out.tap\nWriting to Z80\n" + srcpack + ": can't read standard input: Is a directory\n");
}

// With descriptor 2 closed, the output file would be opened as descriptor 2
// and receive the echo, unless the closed descriptor keeps its place.
TEST(Srcpack, ClosedStandardErrorNeverReceivesTheFile)
{
    scratch_dir dir;
    // 5,000 records of 11 bytes make 55,000, which still fits one TAP file, so the run can end
    // with 0.
    const std::string input = repeated(5000, "  LD A,B ; copy\n");
    const std::string path = std::string(200, 'd') + ".tap";
    // The reference is made with standard error open, and under the same path, since the tape name
    // in the header comes from the path.
    ASSERT_EQ(run_in(dir, srcpack + " -z80 " + path, input).status, 0);
    const std::string expected = read_file(dir / path);
    if (skipped_as_linux_only(srcpack + " -z80 " + path + " 2>&-"))
        GTEST_SKIP();
    const run_result r = run_in(dir, srcpack + " -z80 " + path + " 2>&-", input);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(read_file(dir / path), expected);
}

TEST(Srcpack, DevNullAsInputAndOutputStaysAllowed)
{
    scratch_dir dir;
    // The same device is read and written here, which must not be refused as converting a file
    // onto itself.
    const run_result r = run_in(dir, srcpack + " -z80 /dev/null < /dev/null");
    EXPECT_EQ(r.status, 0) << r.err;
}

// Until the finishers fill them in, the length fields announce more than the
// file holds: srcunpack and tzxlist refuse the file a killed run leaves where it
// writes in place, as it does to a file with another hard link.
TEST(Srcpack, UnfinishedFileIsRefusedByReaders)
{
    // Waits until the output is no longer empty, at most 200 times 0.05 seconds, then 0.2 seconds
    // more. A signal sent earlier could arrive before the header is there, and the case would test
    // an empty file.
    const std::string header_written = "for i in $(seq 200); do [ -s out ] && break; sleep 0.05; done; sleep 0.2; ";
    struct unfinished_case {
        // The beginning of this text is read further down: the cases starting with "TAP" are also
        // given to tzxlist.
        const char* what;
        // The sleep 3 keeps the pipe open, so the run is still waiting for input when the signal
        // comes; $! is the last process of the pipeline, srcpack. The SIGINT case needs set -m,
        // because a shell without job control starts its background commands with that signal
        // ignored.
        std::string command;
    } const cases[] = {
        // killed once the header is written, while the run waits for more input
        {"TAP killed by SIGTERM", "{ echo NOP; sleep 3; } | " + srcpack + " -z80 out & " + header_written + "kill -TERM $!; wait $!"},
        {"XZX killed by SIGHUP", "{ echo NOP; sleep 3; } | " + srcpack + " -xzx out & " + header_written + "kill -HUP $!; wait $!"},
        {"+3 DOS killed by SIGINT", "set -m; { echo NOP; sleep 3; } | " + srcpack + " -p3 out & " + header_written + "kill -INT $!; wait $!"},
        {"TAP cut by a file-size limit", "(ulimit -f 8; " + srcpack + " -z80 out)"},
    };
    const std::string input = repeated(2000, "  LD A,B ; copy\n");
    for (const unfinished_case& c : cases) {
        SCOPED_TRACE(c.what);
        if (skipped_as_linux_only(c.command))
            continue;
        scratch_dir dir;
        // The second link makes the run write in place; otherwise no unfinished file would be left
        // under the name out.
        EXPECT_NE(run_in(dir, "bash -c ': > out; ln out link; " + c.command + "'", input).status, 0);
        const run_result r = run_in(dir, srcunpack_command() + " out");
        EXPECT_EQ(r.status, 1);
        EXPECT_TRUE(r.err.ends_with("premature EOF, error")) << r.err;
        if (std::string(c.what).starts_with("TAP") && run_in(dir, "command -v tzxlist").status == 0) {
            EXPECT_NE(run_in(dir, "tzxlist out").status, 0);
        }
    }
}

// FILE is written beside itself and renamed over it once the run has
// succeeded: a run stopped or failed midway leaves it as it was, a link to it
// still a link, and no temporary file. The input is a pipe held open while
// the run is stopped, once its temporary file is there.
TEST(Srcpack, AStoppedOrFailedRunLeavesFileAsItWas)
{
    // Waits for a file named out, a dot and six more characters. Even when the output is given as
    // link, the temporary file is expected beside out, the file the link leads to.
    const std::string temp_made = " & for i in $(seq 200); do ls out.?????? >/dev/null 2>&1 && break; sleep 0.05; done; sleep 0.2; ";
    struct stopped_case {
        const char* what;
        std::string command;
        // For a signal it is 128 plus the signal's number, which is what the shell's wait reports
        // for a process ended by it.
        int status;
        std::string err_end;
        std::string left;  // ls -A
    } const cases[] = {
        {"SIGTERM", "{ echo NOP; sleep 3; } | " + srcpack + " -z80 out" + temp_made + "kill -TERM $!; wait $!", 128 + 15, "",
         "out\n"},
        {"SIGHUP, through a symbolic link",
         "ln -s out link; { echo NOP; sleep 3; } | " + srcpack + " -xzx link" + temp_made + "kill -HUP $!; wait $!", 128 + 1,
         "", "link\nout\n"},
        {"SIGINT", "set -m; { echo NOP; sleep 3; } | " + srcpack + " -hobeta out" + temp_made + "kill -INT $!; wait $!",
         128 + 2, "", "out\n"},
        {"a file-size limit", "(trap \"\" XFSZ; ulimit -f 8; exec " + srcpack + " -q -p3 out)", 1,
         srcpack + ": can't write out: File too large\n", "out\n"},
        {"-e and a warning", "{ printf \"%0100d\\n\" 0; cat; } | " + srcpack + " -e -z80 out", 1,
         srcpack + ": out: left as it was: -e makes the warning an error\n", "out\n"},
    };
    // Read by the last two cases. The size limit stops the run within these 22,000 bytes; in the
    // -e case printf puts a line of 100 zeros before them, which is cut and so brings the warning.
    const std::string input = repeated(2000, "  LD A,B ; copy\n");
    for (const stopped_case& c : cases) {
        SCOPED_TRACE(c.what);
        if (skipped_as_linux_only(c.command))
            continue;
        scratch_dir dir;
        write_file(dir / "out", "precious");
        const run_result r = run_in(dir, "bash -c '" + c.command + "'", input);
        EXPECT_EQ(r.status, c.status);
        EXPECT_TRUE(r.err.ends_with(c.err_end)) << r.err.substr(r.err.size() - std::min<std::size_t>(r.err.size(), 200));
        // Read through the name out, also where the run was given the symbolic link.
        EXPECT_EQ(read_file(dir / "out"), "precious");
        EXPECT_EQ(run_in(dir, "ls").out, c.left);
    }
}

// What FILE is decides how it is replaced: by a rename, its mode and its
// links kept, or, where a temporary file cannot serve, in place as before;
// and a FILE that opening for writing refuses is refused, never renamed over.
// The runs as a user are run by root as one (setpriv), since root writes
// anything.
TEST(Srcpack, FileIsReplacedWhereItIs)
{
    scratch_dir dir;
    // Empty unless the tests run as root; the commands then run as the user who started the tests.
    // Root passes over file permissions, so under root the read-only case could not fail as
    // expected.
    const std::string as_user = geteuid() == 0 ? "setpriv --reuid=1234 --regid=1235 --clear-groups " : "";
    if (!as_user.empty() && run_in(dir, "command -v setpriv").status != 0)
        GTEST_SKIP() << "setpriv is not installed (Debian package util-linux): no run as a user";
    ASSERT_EQ(run_in(dir, srcpack + " -z80 out 2>/dev/null", "NOP\n").status, 0);
    // The tape header holds the name out, so the cases that expect this file must convert under
    // that name; the one that goes through link says -n out for this reason.
    const std::string tape = read_file(dir / "out");
    // In the mounted case other is bound over out in a mount namespace that ends with the command,
    // so afterwards w/out is the old file again and the tape is in w/other. The eight runs end
    // with a wait that returns 0 whatever they did, so only the file and the listing judge them.
    struct kind_case {
        const char* what;
        std::string setup;  // in a folder w that anyone may write
        std::string command;
        int status;
        std::string err_end;
        std::string file;     // w/out afterwards
        std::string listing;  // ls -l of w: kind and mode, links, name
    } const cases[] = {
        {"a file: its mode kept", "chmod 0640 out", srcpack + " -z80 out", 0, "", tape, "-rw-r----- 1 out\n"},
        {"a symbolic link: its file replaced", "ln -s out link", srcpack + " -n out -z80 link", 0, "", tape,
         "lrwxrwxrwx 1 link\n-rw-r--r-- 1 out\n"},
        {"another hard link: both names get the file, written in place", "ln out link", srcpack + " -z80 out", 0, "", tape,
         "-rw-r--r-- 2 link\n-rw-r--r-- 2 out\n"},
        {"read-only: refused as opening refuses it", "chmod 0444 out", as_user + srcpack + " -z80 out", 1,
         srcpack + ": can't create out\n\n" + srcpack + ": out: Permission denied\n", "precious", "-r--r--r-- 1 out\n"},
        {"in a folder without write permission: written in place", "chmod 0666 out && chmod 0555 .",
         as_user + srcpack + " -z80 out", 0, "", tape, "-rw-rw-rw- 1 out\n"},
        {"another user's, in a sticky folder that would refuse the rename: written in place, its owner kept",
         "chmod 0666 out && chmod 1777 .", as_user + srcpack + " -z80 out", 0, "", tape,
         "-rw-rw-rw- 1 out\n"},
        {"mounted over: written in place, into the file mounted there", "touch other && chmod 0644 other",
         "unshare -rm sh -c \"mount --bind other out && " + srcpack + " -z80 out\"", 0, "", "precious",
         "-rw-r--r-- 1 other\n-rw-r--r-- 1 out\n"},
        {"eight runs at once: one file whole", "",
         "for i in 1 2 3 4 5 6 7 8; do echo NOP | " + srcpack + " -z80 out 2>/dev/null & done; wait", 0, "", tape,
         "-rw-r--r-- 1 out\n"},
    };
    for (const kind_case& c : cases) {
        SCOPED_TRACE(c.what);
        if (skipped_as_linux_only(c.setup + c.command))
            continue;
        scratch_dir case_dir;
        // The mode is given to mkdir itself, so that the umask takes nothing from it and the other
        // user can create files in w.
        ASSERT_EQ(run_in(case_dir, "mkdir -m 0777 w").status, 0);
        write_file(case_dir / "w/out", "precious");
        // The file starts from a fixed mode, so the listing does not depend on the umask. The ':'
        // does nothing; it stands in for an empty setup because && needs a command after it.
        ASSERT_EQ(run_in(case_dir, "cd w && chmod 0644 out && " + (c.setup.empty() ? std::string(":") : c.setup)).status, 0);
        // Tried beforehand because a system may deny users a mount namespace; the case would then
        // fail without saying anything about srcpack.
        if (std::string(c.what).starts_with("mounted") && run_in(case_dir, "unshare -rm true").status != 0) {
            std::cout << "case skipped: no mount namespace here\n";
            continue;
        }
        const run_result r = run_in(case_dir, "cd w && " + c.command, "NOP\n");
        EXPECT_EQ(r.status, c.status) << r.err;
        EXPECT_TRUE(r.err.ends_with(c.err_end)) << r.err;
        EXPECT_EQ(hex(read_file(case_dir / "w/out")), hex(c.file));
        if (std::string(c.what).starts_with("mounted")) {
            EXPECT_EQ(hex(read_file(case_dir / "w/other")), hex(tape));
        }
        // The chmod gives back the write permission that one setup takes away and without which
        // nothing in w could be removed. sed drops the "total" line, and awk keeps mode, link
        // count and name, so a symbolic link shows without its target.
        EXPECT_EQ(run_in(case_dir, "chmod 0777 w; ls -l w | sed 1d | awk '{print $1, $2, $9}'").out, c.listing);
    }
}

// At a terminal the wait is announced, and a text ended before anything was
// typed (the user who named the source as FILE) leaves an existing FILE; so
// does a FILE written in place (another hard link), held back until the end.
TEST(Srcpack, TextTypedAtTheTerminal)
{
    if (testing_foreign_build())
        GTEST_SKIP() << "a terminal is this system's matter";
    const std::string on_terminal = ON_TERMINAL;
    const std::string waiting = srcpack + ": reading the text from the terminal: end it with Ctrl-D\n";
    scratch_dir dir;
    // The reference files are made from a pipe under the tape name prog.asm, so they can equal
    // byte for byte what the typed runs write to prog.asm.
    ASSERT_EQ(run_in(dir, srcpack + " -n prog.asm -z80 nop.tap 2>/dev/null", " NOP\n").status, 0);
    const std::string nop_tape = read_file(dir / "nop.tap");
    ASSERT_EQ(run_in(dir, srcpack + " -n prog.asm -z80 empty.tap 2>/dev/null", "").status, 0);
    const std::string empty_tape = read_file(dir / "empty.tap");
    ASSERT_EQ(run_in(dir, srcpack + " -n prog.asm -wav nop.wav 2>/dev/null", " NOP\n").status, 0);
    const std::string nop_wav = read_file(dir / "nop.wav");
    struct typed_case {
        const char* what;
        // Escapes as text, with the backslash doubled, for the terminal command to turn into keys:
        // \x04 is Ctrl-D, \x03 is Ctrl-C.
        const char* keys;
        const char* args;
        // Also the listing expected after the run, so the names stand in the order ls prints them,
        // with one blank between. A leading "link" asks for a second hard link to prog.asm, which
        // makes the run write in place.
        const char* there;  // the files before the run
        int status;
        // The notice that the run is waiting is expected even with -q, since without it a user
        // would see a program that does nothing.
        std::string err;
        // With no file there beforehand, Ctrl-D at once gives an empty tape and status 0: there is
        // nothing to protect, and empty input is allowed.
        std::string file;  // afterwards; empty: none
    } const cases[] = {
        {"Ctrl-D at once: FILE left", "\\x04", "-z80 prog.asm", "prog.asm", 1,
         "\nConverting to file: prog.asm\nWriting to Z80\n" + waiting + srcpack + ": prog.asm: nothing was typed: left as it was\n",
         "LD A,B\n"},
        {"Ctrl-D at once, -q: FILE left", "\\x04", "-q -p3 prog.asm", "prog.asm", 1,
         waiting + srcpack + ": prog.asm: nothing was typed: left as it was\n", "LD A,B\n"},
        {"Ctrl-D at once, no FILE: an empty tape", "\\x04", "-q -z80 prog.asm", "", 0, waiting, empty_tape},
        {"a line, then Ctrl-D", " NOP\\n\\x04", "-q -z80 prog.asm", "prog.asm", 0, waiting, nop_tape},
        {"Ctrl-C: FILE left", " NOP\\n\\x03", "-q -z80 prog.asm", "prog.asm", 128 + 2, waiting, "LD A,B\n"},
        {"in place, Ctrl-D at once: FILE left", "\\x04", "-q -z80 prog.asm", "link prog.asm", 1,
         waiting + srcpack + ": prog.asm: nothing was typed: left as it was\n", "LD A,B\n"},
        {"in place, a line, then Ctrl-D", " NOP\\n\\x04", "-q -z80 prog.asm", "link prog.asm", 0, waiting, nop_tape},
        {"in place, Ctrl-C: FILE left", " NOP\\n\\x03", "-q -z80 prog.asm", "link prog.asm", 128 + 2, waiting, "LD A,B\n"},
        // the TAP file gathered in memory, then its sound written, either way
        {"-wav, a line, then Ctrl-D", " NOP\\n\\x04", "-q -wav prog.asm", "prog.asm", 0, waiting, nop_wav},
        {"-wav in place, a line, then Ctrl-D", " NOP\\n\\x04", "-q -wav prog.asm", "link prog.asm", 0, waiting, nop_wav},
    };
    for (const typed_case& c : cases) {
        SCOPED_TRACE(c.what);
        scratch_dir case_dir;
        const std::string there = c.there;
        if (!there.empty())
            write_file(case_dir / "prog.asm", "LD A,B\n");
        if (there.starts_with("link")) {
            ASSERT_EQ(run_in(case_dir, "ln prog.asm link").status, 0);
        }
        // The keys and the whole srcpack command are handed over as one quoted argument each, so
        // args must hold no apostrophe.
        const run_result r = run_in(case_dir, on_terminal + " '" + c.keys + "' '" + srcpack + " " + c.args + "'");
        EXPECT_EQ(r.status, c.status);
        EXPECT_EQ(r.err, c.err);
        EXPECT_EQ(hex(read_file(case_dir / "prog.asm")), hex(c.file));
        if (there.starts_with("link")) {
            EXPECT_EQ(hex(read_file(case_dir / "link")), hex(c.file)) << "one file, two names";
        }
        // Shows that no temporary file is left, after Ctrl-C as well; tr puts the names on one
        // line so that they can be compared with there.
        EXPECT_EQ(run_in(case_dir, "ls | tr \"\\n\" \" \"").out, there.empty() ? "prog.asm " : there + " ");
    }
}

}  // namespace
