// The man pages: clean for groff, and quoting what the programs really print.
#include "scratch.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <sstream>
#include <string>

namespace {

// Holds the man pages against the programs themselves: groff turns a page into plain text, a
// program runs in a scratch folder, and strings from both are compared. The first test sets the
// SYNOPSIS section against the forms that --help prints; the second runs a table of shell
// commands, each paired with the message it must print and the line that documents it. Both depend
// on render() leaving single spaces and whole lines, because they look for exact text. Without
// groff both tests are skipped.
const std::filesystem::path doc_dir = std::filesystem::path(SOURCE_DIR) / "doc";

// Both tests ask this before they render a page. The shell's command -v ends with 0 when it finds
// the program; the scratch folder only gives run_in a place to run.
bool have_groff()
{
    scratch_dir dir;
    return run_in(dir, "command -v groff").status == 0;
}

// The page as plain text, one line per output line, without indentation or
// runs of spaces; the long line length keeps every tag on a line of its own.
std::string render(const std::string& page)
{
    scratch_dir dir;
    // -P hands -cbou to groff's terminal driver: c turns off escape sequences, and b, o and u stop
    // bold, other overstriking and underlining, which would then be drawn with backspaces. Only
    // plain characters are left, so a heading set in bold can still be found by its letters.
    const run_result r = run_in(dir, "groff -man -Tascii -P-cbou -rLL=300n " + quoted(doc_dir / page));
    // An EXPECT, because a failing ASSERT returns without a value and can't stand in a function
    // that returns a string. After a failed run the callers search whatever groff did print.
    EXPECT_EQ(r.status, 0) << r.err;
    std::istringstream in(r.out);
    std::string text, line;
    while (std::getline(in, line)) {
        std::string squeezed;
        // A space is kept only after a character that is not a space, so leading ones vanish and a
        // run becomes one: "  A   B " turns into "A B " here and into "A B" below. A blank line
        // ends up empty, which keeps the pair of newlines that the synopsis check takes as the end
        // of the section.
        for (char c : line)
            if (c != ' ' || (!squeezed.empty() && squeezed.back() != ' '))
                squeezed += c;
        // At most one space can be left at the end. It has to go, since the callers look for text
        // directly followed by a newline.
        while (!squeezed.empty() && squeezed.back() == ' ')
            squeezed.pop_back();
        // getline took the newline off. Every line gets one back, even a last line that had none,
        // so searches ending in a newline work there too.
        text += squeezed + "\n";
    }
    return text;
}

// The lines of the usage text's last block of forms, "Usage: " and the indentation left out.
std::string last_usage_forms(const std::string& usage)
{
    // The newline in the pattern ties the match to the start of a line, and + 1 steps over it to
    // the U. With no match npos + 1 wraps to 0, so a text that opens with its only Usage line is
    // taken from the top.
    std::istringstream in(usage.substr(usage.rfind("\nUsage: ") + 1));
    std::string forms, line;
    // The block ends at the first empty line or with the text. "Usage: " is 7 characters, so on
    // the line that has it the form is looked for from 7, on the others from 0: "Usage: srcpack a"
    // and "       srcpack b" become "srcpack a" and "srcpack b".
    while (std::getline(in, line) && !line.empty())
        forms += line.substr(line.find_first_not_of(' ', line.starts_with("Usage: ") ? 7 : 0)) + "\n";
    return forms;
}

// The synopsis is one line a form, the same as --help's forms, a redirection aside.
TEST(ManPages, LintCleanWithGroffAndShowTheUsageLines)
{
    if (!have_groff())
        GTEST_SKIP() << "groff is not installed (Debian package groff-base): man pages not checked";
    const struct {
        const char* page;
        std::string program;
    } cases[] = {
        {"srcpack.1", SRCPACK},
        {"srcunpack.1", SRCUNPACK},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.page);
        scratch_dir dir;
        // -z throws the formatted page away and -ww turns on all warnings, so whatever is printed
        // is a complaint. The output is checked as well as the status because groff can warn and
        // still end with 0.
        const run_result lint = run_in(dir, "groff -man -ww -z " + quoted(doc_dir / c.page));
        EXPECT_EQ(lint.status, 0);
        EXPECT_EQ(lint.out + lint.err, "");
        const std::string page = render(c.page);
        // 10 is the length of the heading with its two newlines, 1 + 8 + 1, so the slice starts at
        // the first form. The newlines keep the word from matching inside a line of text.
        const std::size_t at = page.find("\nSYNOPSIS\n") + 10;
        // The slice keeps the first of the two newlines, so that the last form ends like the
        // others. With at 50 and the pair at 90, the length is 90 + 1 - 50 = 41, which covers
        // positions 50 to 90.
        std::string synopsis = page.substr(at, page.find("\n\n", at) + 1 - at);
        // "srcpack -z80 file < text" becomes "srcpack -z80 file", with its newline put back. The
        // replacement is a bare newline that can't match again, so the inner loop ends once no
        // line has that redirection at its end.
        for (const std::string redirection : {" < text\n", " > text\n"})
            for (std::size_t found; (found = synopsis.find(redirection)) != std::string::npos;)
                synopsis.replace(found, redirection.size(), "\n");
        const std::string name = std::filesystem::path(c.program).stem().string();
        // Compared as one string, so the order of the forms counts too. The page has one line more
        // than the usage block, for --help and --version, and it must come last. The help text is
        // read from standard output, whereas the other test looks for usage lines in standard
        // error.
        EXPECT_EQ(synopsis, last_usage_forms(run_in(dir, "'" + c.program + "' --help").out) + name + " --help | --version\n");
    }
}

// Each case makes a program print one message, run as a user runs it (so the
// program name is bare) on a path named "file", and names the DIAGNOSTICS
// entry that documents it. A message changed in the code fails here until its
// entry in the page is changed too.
TEST(ManPages, DiagnosticsQuoteWhatTheProgramsPrint)
{
    if (!have_groff())
        GTEST_SKIP() << "groff is not installed (Debian package groff-base): man pages not checked";
    // Both programs are looked up in srcpack's folder, so srcunpack has to be built into the same
    // one.
    const std::filesystem::path bin = std::filesystem::path(SRCPACK).parent_path();
    // Input for the case that runs into a file size limit. ulimit -f 16 means 8192 or 16384 bytes,
    // as shells count in blocks of 512 or 1024. XFSZ is ignored there, as the signal would kill
    // the program before it could report the failed write. An inner sh takes the limit, so the
    // rest of the command is free of it, and the status travels through a file, because a pipeline
    // ends with the status of its last command, here tail.
    std::string many_lines;
    // The line is 16 bytes with its newline, so the source comes to 64000 bytes.
    for (int i = 0; i < 4000; ++i)
        many_lines += "  LD A,B ; copy\n";
    // One row checks one message. Two rows share a command where one run prints two messages:
    // srcpack -z80 on a folder called file gives both "can't create file" and the reason. The
    // order of the rows does not matter, since no files pass from one to the next.
    const struct {
        // Goes by the program whose message is checked, not by the first one run: many srcunpack.1
        // rows call srcpack first to make a file to read.
        const char* page;
        // Shell text. A srcpack run that only prepares a file reads /dev/null or a pipe, not the
        // row's input, and its messages go to standard output or /dev/null, so they can't be
        // mistaken for the tested one in standard error. Where a step must follow the tested
        // program, s can carry its status to exit. dd with conv=notrunc changes bytes and keeps
        // the rest of the file: printf '\047' is octal for 39, the number of tracks that the
        // message then names.
        std::string command;
        // The UTF-16 row gives its length, 4, since a plain literal would end at the zero byte.
        // The counts of empty lines sit just past a limit: 21846 is 65535 / 3 + 1 and 21761 is
        // 65280 / 3 + 1, so at three bytes a line they make 65538 and 65283 bytes. The DEFB line
        // is 7 + 40 + 1 + 40 = 88 bytes, over the 79 in its message, while either operand alone
        // would fit.
        std::string input;
        // Looked for anywhere in standard error, spelled as printed, with newlines and the bell
        // character. A newline at the end shows that the message stops there; the premature EOF
        // row leaves it out and so says nothing of what follows. Runs of spaces count here, as in
        // the name "file" padded to ten characters.
        std::string printed;
        const char* documented;
        // The three rows that set 0 are warnings about one source line; the other warnings come
        // with 1, such as the one for source that does not fit. -e shows the difference: a line of
        // 100 x ends with 0, and with 1 once -e is given.
        int status = 1;
    } cases[] = {
        {"srcpack.1", "srcpack", "", "\nUsage: srcpack -[p3|z80|xzx] file\n", "Usage: srcpack -[p3|z80|xzx] file"},
        {"srcpack.1", "mkdir file; srcpack -z80 file", "", "srcpack: can't create file\n\n", "srcpack: can't create file"},
        {"srcpack.1", "mkdir file; srcpack -z80 file", "", "srcpack: file: Is a directory\n", "srcpack: file: reason"},
        {"srcpack.1", "srcpack -h", "", "srcpack: -h is no option: --help lists them\n",
         "srcpack: word is no option: --help lists them"},
        {"srcpack.1", "srcpack --help file x", "", "srcpack: --help goes alone\n", "srcpack: option goes alone"},
        {"srcpack.1", "srcpack -z80 file -q", "", "srcpack: -q must come before the container option\n",
         "srcpack: option must come before the container option"},
        {"srcpack.1", "srcpack -n x -p3 file", "", "srcpack: -n does not go with -p3\n", "srcpack: -n does not go with container"},
        {"srcpack.1", "srcpack -a -xzx file", "", "srcpack: -a goes only with -z80\n", "srcpack: -a goes only with -z80"},
        {"srcpack.1", "mkfifo file; srcpack -p3 file", "",
         "srcpack: can't seek in file: Illegal seek\n", "srcpack: can't seek in file: reason"},
        {"srcpack.1", "srcpack -tap file", "", "Writing to unknown type, must be one of -p3, -z80, -xzx, -dsk, -trd, -scl, -hobeta or -wav\n",
         "Writing to unknown type, must be one of -p3, -z80, -xzx, -dsk, -trd, -scl, -hobeta or -wav"},
        {"srcpack.1", "srcpack -p3 /dev/full", "", "Writing to error in write header!\n", "Writing to error in write header!"},
        // the size limit would cut standard error too, so that goes through a pipe
        {"srcpack.1",
         "{ sh -c \"trap '' XFSZ; ulimit -f 16; exec srcpack -z80 file\" 2>&1; echo $? > status; } | tail -c 100 >&2;"
         " exit $(cat status)", many_lines,
         "srcpack: can't write file: File too large\n", "srcpack: can't write file: reason"},
        {"srcpack.1", "srcpack -z80 file < .", "", "srcpack: can't read standard input: Is a directory\n",
         "srcpack: can't read standard input: reason"},
        {"srcpack.1", "srcpack -z80 file", std::string("\xFF\xFEN\0", 4), "srcpack: standard input is UTF-16 text: save it as ASCII or UTF-8\n",
         "srcpack: standard input is UTF-16 text: save it as ASCII or UTF-8"},
        {"srcpack.1", "srcpack -z80 file", "LD A,';'\n", "\a warning : line 1: ';' is taken as the start of a comment\n",
         "^G warning : line n: ';' is taken as the start of a comment", 0},
        {"srcpack.1", "srcpack -xzx file", std::string(21846, '\n'),
         "\a warning : a XZX file can only hold max 65535 bytes of source, the rest is not converted\n",
         "^G warning : a container file can only hold max n bytes of source, the rest is not converted"},
        {"srcpack.1", "srcpack -dsk file", "", "\nUsage: srcpack -dsk image [user:]name[.type]\n",
         "Usage: srcpack -dsk image [user:]name[.type]"},
        {"srcpack.1", "srcpack -dsk file 'A*'", "", "srcpack: file: can't name a file A* on the disk: '*' is not allowed in a file name\n",
         "srcpack: image: can't name a file name on the disk: why"},
        {"srcpack.1", "echo x > file; srcpack -dsk file A", "", "srcpack: file: not a disk image\n",
         "srcpack: image: not a disk image"},
        {"srcpack.1", "srcpack -dsk file A < /dev/null 2>&1; head -c 9000 file > cut; srcpack -dsk cut A", "",
         "srcpack: cut: disk image cut short in track 1 side 0\n", "srcpack: image: disk image cut short in track t side s"},
        {"srcpack.1", "for f in $(seq 64); do srcpack -dsk file F$f < /dev/null 2>&1; done; srcpack -dsk file A", "",
         "srcpack: file: directory full\n", "srcpack: image: directory full"},
        // a blank boot sector on an image of 39 tracks, the same with its description, an
        // entry of status 0x40, a read-only file (dd writes the bytes at their offsets)
        {"srcpack.1", "srcpack -dsk file A < /dev/null 2>&1; printf '\\047' | dd of=file bs=1 seek=48 conv=notrunc 2>&1;"
         " printf '\\345' | dd of=file bs=1 seek=512 conv=notrunc 2>&1; srcpack -dsk file A", "",
         "srcpack: file: not a +3 disk this program can trust: no format description, and 39 tracks, not 40\n",
         "srcpack: image: not a +3 disk this program can trust: what"},
        {"srcpack.1", "srcpack -dsk file A < /dev/null 2>&1; printf '\\047' | dd of=file bs=1 seek=48 conv=notrunc 2>&1;"
         " srcpack -dsk file A", "",
         "srcpack: file: damaged disk: unlike its format description, track 39 side 0 is not there\n",
         "srcpack: image: damaged disk: unlike its format description, what"},
        {"srcpack.1", "srcpack -dsk file A < /dev/null 2>&1; printf '\\100' | dd of=file bs=1 seek=5376 conv=notrunc 2>&1;"
         " srcpack -dsk file A", "",
         "srcpack: file: directory entry 0 has status 0x40: can't be trusted for writing\n",
         "srcpack: image: directory entry n has status 0xhh: can't be trusted for writing"},
        {"srcpack.1", "srcpack -dsk file A < /dev/null 2>&1; printf '\\240' | dd of=file bs=1 seek=5385 conv=notrunc 2>&1;"
         " srcpack -dsk file A", "",
         "srcpack: file: 0:A is read-only on the disk\n", "srcpack: image: user:name is read-only on the disk"},
        {"srcpack.1", "srcpack -dsk file A", std::string(21846, '\n'),
         "srcpack: file: left as it was: the source does not fit one +3 DOS file\n",
         "srcpack: image: left as it was: the source does not fit one container file"},
        {"srcpack.1", "srcpack -a -z80 file", std::string(21846, '\n'),
         "srcpack: file: left as it was: the source does not fit one TAP file\n",
         "srcpack: tape: left as it was: the source does not fit one TAP file"},
        {"srcpack.1", "srcpack -e -a -z80 file", std::string(100, 'x'),
         "srcpack: file: left as it was: -e makes the warning an error\n",
         "srcpack: image: left as it was: -e makes the warning an error"},
        {"srcpack.1", "mkdir file; srcpack -a -z80 file", "", "srcpack: file: not a TAP file\n", "srcpack: tape: not a TAP file"},
        {"srcpack.1", "echo x > file; srcpack -a -z80 file", "",
         "srcpack: file: not a well-formed TAP file: the block at byte 0 runs past the end of the tape\n",
         "srcpack: tape: not a well-formed TAP file: what"},
        {"srcpack.1", "srcpack -trd file A", std::string(21761, '\n'),
         "srcpack: file: left as it was: the source does not fit one TR-DOS file\n",
         "srcpack: image: left as it was: the source does not fit one container file"},
        {"srcpack.1", "srcpack -hobeta file", std::string(21761, '\n'),
         "\a warning : a Hobeta file can only hold max 65280 bytes of source, the rest is not converted\n",
         "^G warning : a container file can only hold max n bytes of source, the rest is not converted"},
        {"srcpack.1", "srcpack -n \\#x -hobeta file", "",
         "srcpack: file: can't name the Hobeta file #x: '#' is not allowed at the start of a file name\n",
         "srcpack: file: can't name the Hobeta file name: why"},
        {"srcpack.1", "srcpack -hobeta \\#file", "",
         "srcpack: #file: can't take the Hobeta file's name from it: '#' is not allowed at the start of a file name: give one with -n NAME\n",
         "srcpack: file: can't take the Hobeta file's name from it: why: give one with -n NAME"},
        {"srcpack.1", "touch file; " + std::string(ON_TERMINAL) + " '\\x04' 'srcpack -q -z80 file'", "",
         "srcpack: reading the text from the terminal: end it with Ctrl-D\n",
         "srcpack: reading the text from the terminal: end it with Ctrl-D"},
        {"srcpack.1", "touch file; " + std::string(ON_TERMINAL) + " '\\x04' 'srcpack -q -z80 file'", "",
         "srcpack: file: nothing was typed: left as it was\n", "srcpack: file: nothing was typed: left as it was"},
        {"srcpack.1", "srcpack -e -z80 file", std::string(100, 'x'),
         "srcpack: file: left as it was: -e makes the warning an error\n",
         "srcpack: image: left as it was: -e makes the warning an error"},
        {"srcpack.1", "srcpack -trd file A.B", "", "srcpack: file: can't name a file A.B on the disk: the type must be C, a code file\n",
         "srcpack: image: can't name a file name on the disk: why"},
        {"srcpack.1", "echo x > file; srcpack -trd file A", "", "srcpack: file: not a TR-DOS disk image\n",
         "srcpack: image: not a TR-DOS disk image"},
        {"srcpack.1", "echo x > file; srcpack -scl file A", "", "srcpack: file: not an .scl archive\n",
         "srcpack: image: not an .scl archive"},
        {"srcpack.1", "srcpack -trd file A < /dev/null 2>&1; printf '\\005' | dd of=file bs=1 seek=2276 conv=notrunc 2>&1;"
         " srcpack -trd file B", "",
         "srcpack: file: damaged disk: its system sector counts 5 files, its catalogue 1\n", "srcpack: image: damaged disk: what"},
        {"srcpack.1", "srcpack -scl file A < /dev/null 2>&1; printf x >> file; srcpack -scl file B", "",
         "srcpack: file: damaged archive: bytes after its sum\n", "srcpack: image: damaged archive: what"},
        {"srcpack.1", "srcpack -trd file A < /dev/null 2>&1; printf '\\0\\0' | dd of=file bs=1 seek=2277 conv=notrunc 2>&1;"
         " srcpack -trd file B", "NOP\n",
         "srcpack: file: left as it was: the disk is full\n", "srcpack: image: left as it was: the disk is full"},
        {"srcpack.1", "for f in $(seq 128); do srcpack -trd file F$f < /dev/null 2>&1; done; srcpack -trd file A", "",
         "srcpack: file: left as it was: catalogue full (128 entries, 0 deleted): compact the disk first\n",
         "srcpack: image: left as it was: catalogue full (128 entries, n deleted): compact the disk first"},
        {"srcpack.1", "srcpack -z80 file", std::string(100, 'x'), "\a warning : line 1 is longer than 79 bytes and is cut\n",
         "^G warning : line n is longer than 79 bytes and is cut", 0},
        {"srcpack.1", "srcpack -z80 file", "  DEFB " + std::string(40, '1') + "," + std::string(40, '2') + "\n",
         "\a warning : line 1 is longer than 79 bytes and is split into 2 statements\n",
         "^G warning : line n is longer than 79 bytes and is split into k statements", 0},
        {"srcpack.1", "touch file; srcpack -z80 file < file", "", "srcpack: won't overwrite file: it is standard input\n",
         "srcpack: won't overwrite file: it is standard input"},
        {"srcpack.1", "touch file; srcpack -z80 file 2>> file; s=$?; cat file >&2; exit $s", "",
         "srcpack: won't overwrite file: it is standard error\n", "srcpack: won't overwrite file: it is standard error"},
        {"srcunpack.1", "touch file; srcunpack file >> file", "", "srcunpack: won't print file: standard output is that file\n",
         "srcunpack: won't print file: standard output is that file"},
        {"srcunpack.1", "printf '\\004\\000\\377\\001\\002\\374' > file; srcunpack -x file", "",
         "srcunpack: file: holds no GENS source\n", "srcunpack: file: holds no GENS source"},
        {"srcunpack.1", "srcpack -z80 file < /dev/null 2>&1; touch file.asm; srcunpack -x file", "",
         "srcunpack: won't overwrite file.asm: it is there already\n", "srcunpack: won't overwrite output: it is there already"},
        {"srcunpack.1", "srcunpack -x -d '' file", "", "srcunpack: -d needs a folder's name\n",
         "srcunpack: -d needs a folder's name"},
        {"srcunpack.1", "srcpack -z80 file < /dev/null 2>&1; srcunpack -x -d none file", "",
         "srcunpack: can't write none/file.asm: No such file or directory\n", "srcunpack: can't write output: reason"},
        {"srcunpack.1", "echo A | srcpack -z80 file 2>&1; head -c 26 file > cut; mv cut file; srcunpack -x file 2>&1 | head -n 1 >&2; exit 1", "",
         "srcunpack: file: file #1 \"file      \": data cut short: not written\n",
         "srcunpack: file: file #n \"name\": what: not written"},
        {"srcunpack.1", "srcpack -dsk file A < /dev/null 2>&1; srcpack -dsk file B < /dev/null 2>&1; srcunpack file", "",
         "srcunpack: file: no GENS source file on the disk; choose one of these: srcunpack file NAME, or #N\n",
         "srcunpack: file: no GENS source file on the disk; choose one of these: srcunpack file NAME, or #N"},
        {"srcunpack.1", "srcpack -dsk file A < /dev/null 2>&1; srcunpack file B", "",
         "srcunpack: file: no file called B on the disk; srcunpack -l file lists its files\n",
         "srcunpack: file: no file called name on the disk; srcunpack -l file lists its files"},
        {"srcunpack.1", "srcpack -dsk file A < /dev/null 2>&1; head -c 9000 file > cut; mv cut file; srcunpack file", "",
         "srcunpack: file: disk image cut short in track 1 side 0\n", "srcunpack: file: disk image cut short in track t side s"},
        {"srcunpack.1", "srcpack -dsk file A < /dev/null 2>&1; printf '\\047' | dd of=file bs=1 seek=48 conv=notrunc 2>&1;"
         " printf '\\345' | dd of=file bs=1 seek=512 conv=notrunc 2>&1; srcunpack -l file", "",
         "srcunpack: file: not a +3 disk this program can trust: no format description, and 39 tracks, not 40\n",
         "srcunpack: file: not a +3 disk this program can trust: what"},
        {"srcunpack.1", "srcpack -dsk file A < /dev/null 2>&1; printf '\\047' | dd of=file bs=1 seek=48 conv=notrunc 2>&1;"
         " srcunpack -l file", "",
         "srcunpack: file: damaged disk: unlike its format description, track 39 side 0 is not there\n",
         "srcunpack: file: damaged disk: unlike its format description, what"},
        {"srcunpack.1", "srcpack -dsk file A < /dev/null 2>&1; printf '\\100' | dd of=file bs=1 seek=5376 conv=notrunc 2>&1;"
         " srcunpack -l file", "",
         "srcunpack: file: directory entry 0 has status 0x40: can't be trusted for writing\n",
         "srcunpack: file: directory entry n has status 0xhh: can't be trusted for writing"},
        {"srcunpack.1", "srcunpack", "", "\nUsage: srcunpack file\n", "Usage: srcunpack file"},
        {"srcunpack.1", "srcunpack file", "", "srcunpack: can't open file\n\n", "srcunpack: can't open file"},
        {"srcunpack.1", "srcunpack file", "", "srcunpack: file: No such file or directory\n", "srcunpack: file: reason"},
        {"srcunpack.1", "srcunpack -h", "", "srcunpack: -h is no option: --help lists them (a file of that name is ./-h)\n",
         "srcunpack: word is no option: --help lists them (a file of that name is ./word)"},
        {"srcunpack.1", "srcunpack -l", "", "srcunpack: -l needs a file\n", "srcunpack: option needs a file"},
        {"srcunpack.1", "srcunpack -t -q", "", "srcunpack: -q goes first, before -l, -t, -x or FILE\n",
         "srcunpack: -q goes first, before -l, -t, -x or FILE"},
        {"srcunpack.1", "srcunpack -d", "", "srcunpack: -d DIR goes after -x: srcunpack -x -d DIR FILE...\n",
         "srcunpack: -d DIR goes after -x: srcunpack -x -d DIR FILE..."},
        {"srcunpack.1", "srcunpack --version file", "", "srcunpack: --version goes alone\n", "srcunpack: option goes alone"},
        {"srcunpack.1", "srcpack -z80 file < /dev/null 2>&1; srcunpack file -l", "", "srcunpack: options go before FILE\n",
         "srcunpack: options go before FILE"},
        {"srcunpack.1", "mkfifo file; echo x > file & srcunpack file; s=$?; wait; exit $s", "",
         "srcunpack: can't seek in file: Illegal seek\n", "srcunpack: can't seek in file: reason"},
        {"srcunpack.1", "printf hello > file; srcunpack file", "", "\npremature EOF, error", "premature EOF, error"},
        {"srcunpack.1", "echo NOP | srcpack -z80 file 2> /dev/null; srcunpack file > /dev/full", "",
         "srcunpack: can't write standard output: No space left on device\n", "srcunpack: can't write standard output: reason"},
        // tapes of several files, NAME and -l; printf writes the bytes in octal
        {"srcunpack.1", "printf 'ZXTape!\\032\\001\\024\\030\\001\\0\\0\\0\\0' > file; srcunpack file", "",
         "srcunpack: file: a recording of the tape's signal, not its bytes: turn it into a tape image first, for instance with audio2tape\n",
         "srcunpack: file: a recording of the tape's signal, not its bytes: turn it into a tape image first, for instance with audio2tape"},
        {"srcunpack.1", "printf 'RIFF\\044\\0\\0\\0WAVEfmt \\020\\0\\0\\0\\001\\0\\001\\0\\100\\037\\0\\0\\200\\076\\0\\0\\002\\0\\014\\0' > file; srcunpack file", "",
         "srcunpack: file: the WAV file's samples are 12-bit PCM, which this program does not read\n",
         "srcunpack: file: the WAV file's samples are n-bit PCM, which this program does not read"},
        {"srcunpack.1", "printf 'RIFF\\044\\0\\0\\0WAVEfmt \\020\\0\\0\\0\\001\\0\\001\\0\\0\\0\\0\\0\\0\\0\\0\\0\\002\\0\\020\\0' > file; srcunpack file", "",
         "srcunpack: file: the WAV file's sample rate is 0 Hz: this program reads 8000 Hz and up\n",
         "srcunpack: file: the WAV file's sample rate is n Hz: this program reads 8000 Hz and up"},
        // a tape of one headerless block of two bytes
        {"srcunpack.1", "printf 'ZXTape!\\032\\001\\024\\020\\350\\003\\002\\0\\377\\377' > file; srcunpack file", "",
         "srcunpack: file: no GENS source file on the tape; choose one of these: srcunpack file NAME, or #N\n",
         "srcunpack: file: no GENS source file on the tape; choose one of these: srcunpack file NAME, or #N"},
        {"srcunpack.1", "printf 'ZXTape!\\032\\001\\024\\020\\350\\003\\002\\0\\377\\377' > file; srcunpack file x", "",
         "srcunpack: file: no file called x on the tape; srcunpack -l file lists its files\n",
         "srcunpack: file: no file called name on the tape; srcunpack -l file lists its files"},
        {"srcunpack.1", "printf 'ZXTape!\\032\\001\\024' > file; srcunpack file", "", "srcunpack: file: holds no files\n",
         "srcunpack: file: holds no files"},
        {"srcunpack.1", "truncate -s 65M file; srcunpack -l file", "",
         "srcunpack: file: larger than 64 MiB: not a medium this program reads\n",
         "srcunpack: file: larger than n MiB: not a medium this program reads"},
        {"srcunpack.1", "echo NOP | srcpack -xzx file 2> /dev/null; srcunpack file x", "",
         "srcunpack: file: this XZX file holds one file, with no name to choose it by\n",
         "srcunpack: file: this format file holds one file, with no name to choose it by"},
        {"srcunpack.1",
         "echo NOP | srcpack -z80 file 2> /dev/null; printf '\\0' | dd of=file bs=1 seek=28 conv=notrunc 2> /dev/null;"
         " srcunpack file file", "",
         "srcunpack: warning: file: file #1 \"file      \" fails its checksum: its text may be damaged\n",
         "srcunpack: warning: file: file #n \"name\" fails its checksum: its text may be damaged"},
        {"srcunpack.1", "printf 'ZXTape!\\032\\001\\024\\020\\350\\003\\002\\0\\377\\377' > file; srcunpack file '#1'", "",
         "srcunpack: warning: file: file #1 \"\" is not GENS source (headerless)\n",
         "srcunpack: warning: file: file #n \"name\" is not GENS source (kind)"},
        {"srcunpack.1", "printf 'ZXTape!\\032\\001\\024\\020' > file; srcunpack -l file", "",
         "srcunpack: file: the tape ends inside the block at byte 10\n", "srcunpack: file: the tape ends inside the block at byte n"},
        {"srcunpack.1", "printf 'ZXTape!\\032\\001' > file; srcunpack -l file", "",
         "srcunpack: file: the tape ends inside its TZX header\n", "srcunpack: file: the tape ends inside its TZX header"},
        {"srcunpack.1", "printf '\\005\\0' > file; srcunpack -l file", "",
         "srcunpack: file: the block at byte 0 runs past the end of the tape\n",
         "srcunpack: file: the block at byte n runs past the end of the tape"},
        {"srcunpack.1", "printf 'ZXTape!\\032\\002\\0' > file; srcunpack -l file", "",
         "srcunpack: file: TZX major version 2, which this program does not know\n",
         "srcunpack: file: TZX major version n, which this program does not know"},
        {"srcunpack.1", "printf 'PZXT\\002\\0\\0\\0\\002\\0' > file; srcunpack -l file", "",
         "srcunpack: file: PZX major version 2 at byte 0, which this program does not know\n",
         "srcunpack: file: PZX major version n at byte n, which this program does not know"},
        {"srcunpack.1", "printf 'ZXTape!\\032\\001\\024\\112' > file; srcunpack -l file", "",
         "srcunpack: file: TZX block ID 0x4A at byte 10 has no known length rule\n",
         "srcunpack: file: TZX block ID 0xnn at byte n has no known length rule"},
        {"srcunpack.1", "printf 'PZXT\\001\\0\\0\\0\\001' > file; srcunpack -l file", "",
         "srcunpack: file: the PZXT block at byte 0 is too short to hold a version\n",
         "srcunpack: file: the PZXT block at byte n is too short to hold a version"},
        {"srcunpack.1", "printf 'PZXT\\002\\0\\0\\0\\001\\0DATA\\0\\0\\0\\0' > file; srcunpack -l file", "",
         "srcunpack: file: the DATA block at byte 10 is shorter than its fields\n",
         "srcunpack: file: the DATA block at byte n is shorter than its fields"},
        {"srcunpack.1", "srcpack -scl file A < /dev/null 2>&1; printf x | dd of=file bs=1 seek=23 conv=notrunc 2>&1; srcunpack -l file",
         "", "srcunpack: warning: file: the archive's sum fails: its files may be damaged\n",
         "srcunpack: warning: file: the archive's sum fails: its files may be damaged"},
        {"srcunpack.1", "echo NOP | srcpack -trd file A 2>&1; truncate -s 4096 file; srcunpack -l file", "",
         "srcunpack: file: catalogue entry 1 \"A       \" runs past the end of the image\n",
         "srcunpack: file: catalogue entry n \"name\" runs past the end of the image"},
        {"srcunpack.1", "echo NOP | srcpack -scl file A 2>&1; truncate -s 30 file; srcunpack -l file", "",
         "srcunpack: file: the archive ends inside file 1 \"A       \"\n",
         "srcunpack: file: the archive ends inside file n \"name\""},
        {"srcunpack.1", "printf PLUS3DOS > file; srcunpack -l file", "",
         "srcunpack: file: the file ends inside its +3 DOS header\n", "srcunpack: file: the file ends inside its +3 DOS header"},
        {"srcunpack.1", "printf ZXF1 > file; srcunpack -l file", "",
         "srcunpack: file: the file ends inside its XZX header\n", "srcunpack: file: the file ends inside its XZX header"},
        // snapshots: a .szx of a 48K machine with no RAM, and with a RAMP block cut
        {"srcunpack.1", "printf 'ZXST\\001\\004\\001\\0' > file; srcunpack file", "",
         "srcunpack: file: no GENS source in the snapshot's memory\n",
         "srcunpack: file: no GENS source in the snapshot's memory"},
        {"srcunpack.1", "printf 'ZXST\\001\\004\\001\\0RAMP\\003\\100\\0\\0' > file; srcunpack -l file", "",
         "srcunpack: file: its RAMP block runs past the end of the file\n",
         "srcunpack: file: its ID block runs past the end of the file"},
        {"srcunpack.1", "printf 'ZXST\\001\\004\\001\\0RAMP\\003\\0\\0\\0\\0\\0\\011' > file; srcunpack -l file", "",
         "srcunpack: file: RAMP bank 9 is out of range for its machine\n",
         "srcunpack: file: RAMP bank n is out of range for its machine"},
    };
    // Rendered text by page name, so groff runs once a page and not once a case. The loop asks
    // contains() first, because pages[...] alone would add an empty entry.
    std::map<std::string, std::string> pages;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.command);
        if (!pages.contains(c.page))
            pages[c.page] = render(c.page);
        // A new folder for each case: the rows make "file" a plain file, a folder or a named pipe,
        // and a leftover would change what the next command meets.
        scratch_dir dir;
        // The programs' folder comes first, ahead of an installed srcpack; the old PATH stays for
        // tools such as dd and seq. The assignment is a step of its own, so it holds for all the
        // steps after it.
        const run_result r = run_in(dir, "PATH=" + quoted(bin) + ":\"$PATH\"; " + c.command, c.input);
        // This is the shell's status: that of the last step, or the number given to exit. An
        // EXPECT here and below lets the remaining cases run after a failure.
        EXPECT_EQ(r.status, c.status);
        // A failure shows the last 300 bytes of standard error. The size is compared first because
        // the subtraction is unsigned: 1000 bytes start at 700, but 200 - 300 would wrap to a huge
        // offset and make substr throw.
        EXPECT_NE(r.err.find(c.printed), std::string::npos) << r.err.substr(r.err.size() > 300 ? r.err.size() - 300 : 0);
        // The newlines on both sides ask for a full line, so "srcpack: file: reason" is not
        // satisfied by a longer entry that contains it. An entry broken over two lines would not
        // be found either, hence the long lines render() asks for.
        EXPECT_NE(pages[c.page].find("\n" + std::string(c.documented) + "\n"), std::string::npos)
            << c.page << " has no DIAGNOSTICS entry: " << c.documented;
    }
}

}  // namespace
