// Every failure a user can meet, in one table: the message on standard error,
// the exit status, and what is left in the files and on standard output.
#include "scratch.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace {

// Runs a table of shell commands and compares what each one prints, returns and leaves on disk
// with what its row expects. The table is built in all_faults, which writes good files with
// srcpack, alters or cuts their bytes, and names them as the starting files of rows;
// add_every_prefix then appends a row for each length a good file can be cut to. The test at the
// end gives every row it runs a scratch folder of its own, so no row depends on another's files.
// Because the inputs are made by srcpack itself, a change to its output formats can also move the
// byte offsets patched here.
const std::string srcpack = srcpack_command();
// Used in two ways: pasted into the shell commands to start the program, and as the prefix of the
// expected messages, since the program begins its error lines with the name it was called by.
const std::string srcunpack = srcunpack_command();
// the reason a folder opened as a file fails: Windows denies access to it
const std::string directory_refusal = testing_foreign_build() ? "Permission denied\n" : "Is a directory\n";

using files = std::vector<std::pair<std::string, std::string>>;

// One row of the table. Rows are written with designated initializers, which C++ accepts only in
// the order of declaration, so moving a member here breaks the rows that name it. A member left
// out of a row keeps its default, and those defaults are expectations too: exit status 1 and
// nothing on standard output.
struct fault {
    // Shown by SCOPED_TRACE when a check fails, so it should tell one row from the others; the cut
    // files put their option and length in it.
    std::string what;
    // Name and content of each file, written by the test itself before the shell starts. A size
    // limit or closed stream set up inside the command therefore does not affect them.
    files before{};        // written into the folder first
    // A whole shell line, not just a program call. Where something runs after the program, such as
    // ls, cat or cmp, the row saves the status with s=$? and finishes with exit $s; otherwise the
    // status checked would be that of the last helper.
    std::string command;
    // Left empty in rows that redirect standard input themselves. Rows that run cat after a
    // refusal expect this text back on standard output, which shows that the program had not
    // consumed it.
    std::string input{};   // standard input
    // Failure is the usual expectation, so a row that should succeed, such as an uncut file, has
    // to set 0 itself.
    int status = 1;
    // Only the end is compared, so progress lines before the message need not be spelled out. An
    // empty string matches whatever was printed; the rows that use it have standard error closed
    // or sent into a file, and check the result through after instead.
    std::string err_end;   // how standard error ends
    // Compared in full unless out_may_stop_early is set. Rows that end in ls use it to prove that
    // no temporary file remains: "d.dsk\n" means the image is the only file listed. With no IMAGE
    // made, ls prints nothing and the default empty string is the proof.
    std::string out{};     // standard output
    // For input that ends too soon, where how much text comes out before the error depends on the
    // cut. Even no output at all passes, but a single wrong or extra byte does not.
    bool out_may_stop_early = false;  // standard output is a prefix of out
    // Only the files named here are read back, so an unexpected extra file goes unnoticed unless
    // the command lists the folder. Leaving it empty checks no file.
    files after{};         // what the files hold afterwards
};

// The text each good file holds, and how srcunpack prints it.
const std::string source = "START  LD A,1 ; one\n  RET\nMSG DEFM \"a ; b\"\n";
// Fields come back separated by tabs and the comment is gone, though the tab that stood before it
// stays, hence "A,1\t\n". The semicolon inside the quotes of DEFM is text and is kept.
const std::string printed = "START\tLD\tA,1\t\n\tRET\nMSG\tDEFM\t\"a ; b\"\n";

// Returns the bytes srcpack writes for the source text under one output option. It has to be
// called while a test runs, because its EXPECT reports to the current test.
std::string make_good_file(const char* option)
{
    scratch_dir dir;
    // EXPECT and not ASSERT: a fatal assertion returns without a value, so GoogleTest allows it
    // only in functions returning void. After a failure here the rows built on this file are
    // likely to fail as well; look at this message first.
    EXPECT_EQ(run_in(dir, srcpack + " " + option + " good", source).status, 0);
    return read_file(dir / "good");
}

// Every cut of a good file short of its last record fails with the premature-end
// message, having printed part of the text; a longer one reads in full.
void add_every_prefix(std::vector<fault>& faults, const char* option, std::size_t trailer)
{
    // Made once and cut many times, so all the rows of one option are prefixes of the same bytes.
    const std::string good = make_good_file(option);
    // Both ends are included: 0 is the empty file and good.size() the untouched one, which is the
    // control that must succeed. A good file of 200 bytes gives 201 rows, each starting srcunpack
    // once, so a longer source text makes the test slower in proportion.
    for (std::size_t size = 0; size <= good.size(); ++size) {
        // The trailer is the number of closing bytes that may be missing without harm. With 200
        // bytes and a trailer of 1, sizes 199 and 200 count as whole; with 0, only 200 does.
        // Adding to size rather than subtracting from good.size() keeps the unsigned arithmetic
        // from wrapping when the trailer is the larger.
        const bool whole = size + trailer >= good.size();
        // Both kinds of row expect the same text; a cut one may stop anywhere within it. The
        // success ending "\n\n" is also what precedes the error message, so the exit status is
        // what tells a cut file that was wrongly accepted.
        faults.push_back({.what = std::string(option) + " file cut to " + std::to_string(size) + " bytes",
                          .before = {{"cut", good.substr(0, size)}},
                          .command = srcunpack + " cut",
                          .status = whole ? 0 : 1,
                          .err_end = whole ? "\n\n" : "\n\npremature EOF, error",
                          .out = printed,
                          .out_may_stop_early = !whole});
    }
}

// A 48K .szx whose bank 2 holds the records of the good text twice (a run of
// source needs 4 records) at 0x84B7, and then the header of a RAMP block for
// bank 0 and 100 of its bytes.
std::string make_snapshot_cut_after_source()
{
    scratch_dir dir;
    // One copy of the source is three lines and so three records, one short of the four a run
    // needs. Two copies make six, and the row that uses this snapshot expects the printed text
    // twice.
    EXPECT_EQ(run_in(dir, srcpack + " -z80 good", source + source).status, 0);
    const std::string tap = read_file(dir / "good");
    // A full 16 KiB bank of a filler byte, so that the records are the only source text in it.
    std::string bank(16384, '\xE5');
    // Bank 2 is seen at 0x8000 on a 48K machine, so address 0x84B7 is offset 0x4B7 in the bank.
    // The count replaced must equal the length of the records put in, or the bank would no longer
    // be 16384 bytes. The 25 bytes taken off are the TAP framing: 21 for the header block with its
    // length word, and 4 for the data block's length word, flag and checksum.
    bank.replace(0x4B7, tap.size() - 25, tap_records(tap));
    // The lengths 8 and 7 are given because the literals contain zero bytes, at which a plain C
    // string would end. Each RAMP block states its size as 03 40 00 00, which is 0x4003 or 16387:
    // two flag bytes, one page number and 16384 bytes of memory. The second block claims as much
    // but has only 3 + 100 bytes, so it runs past the end after bank 2 has been read whole.
    return std::string("ZXST\x01\x04\x01\0", 8) + "RAMP" + std::string("\x03\x40\0\0\0\0\x02", 7) + bank + "RAMP"
           + std::string("\x03\x40\0\0\0\0\0", 7) + std::string(100, '\xE5');
}

// Makes the shared inputs first, then the fixed rows, then the rows of cut files. It runs srcpack
// many times and uses EXPECT, so it is called from the test body and not used to initialize a
// global.
std::vector<fault> all_faults()
{
    const std::string snapshot_cut_after_source = make_snapshot_cut_after_source();
    const std::string plus3 = make_good_file("-p3");
    const std::string tap = make_good_file("-z80");
    std::string plus3_short_length = plus3;
    // Turns the stated length into 5, less than the 128 bytes of the header it should include, so
    // taking the header off in unsigned arithmetic wraps round. This needs a good file under 256
    // bytes: with 1 in the next byte the length would be 0x0105, or 261, and nothing would wrap.
    // The rest of the header stays as it was.
    plus3_short_length[11] = 0x05;  // the file length field, low byte, high byte already 0
    // Long enough to run into the 8 KiB limit of the row that sets ulimit -f 8, so the write fails
    // in the records and not in the header. Over 2000 lines that takes a little more than 4 bytes
    // a record.
    const std::string lots = [] {
        std::string text;
        for (int i = 0; i < 2000; ++i)
            text += "  LD A,B ; copy\n";
        return text;
    }();

    // a disk of one file; one whose two files share a block; one with a sector id
    // that no +3 format has
    const std::string disk = [] {
        scratch_dir dir;
        // No image exists yet in the new folder, so -dsk creates one. Its only file is small
        // enough for a single block, block 2, since blocks 0 and 1 hold the directory.
        EXPECT_EQ(run_in(dir, srcpack + " -dsk d.dsk PROG.GEN", source).status, 0);
        return read_file(dir / "d.dsk");
    }();
    std::string shared_block = [] {
        scratch_dir dir;
        // A reads /dev/null so that the source on standard input is left for B. A is then a +3 DOS
        // header with no text, and takes a block of its own all the same.
        EXPECT_EQ(run_in(dir, srcpack + " -dsk d.dsk A < /dev/null && " + srcpack + " -dsk d.dsk B", source).status, 0);
        return read_file(dir / "d.dsk");
    }();
    // The directory starts at 0x1500: 0x100 for the disk information block, 0x1300 for track 0 and
    // 0x100 for track 1's header. Entries are 32 bytes, so + 32 is the second one, and its byte 16
    // is the first block number. Both entries then name block 2, and B's own block belongs to
    // nobody.
    shared_block[0x1500 + 32 + 16] = 2;  // B's first block: A's
    std::string empty_disk = disk;
    // An entry's first byte is its user area, and 0xE5 there marks it as unused. The file's data
    // is still in its block, so the row also shows that srcunpack goes by the directory and not by
    // what the sectors contain.
    empty_disk[0x1500] = static_cast<char>(0xE5);  // its one entry deleted
    std::string headerless = disk;
    // The entry stays valid and no block is shared, so the directory itself passes; only the
    // content read through it lacks a header. That separates this case from the damaged directory
    // above.
    headerless[0x1500 + 16 + 0] = 3;  // PROG.GEN's first block: one never written, all 0xE5
    std::string odd_sector = disk;
    // Track 1 starts at 0x100 + 0x1300 = 0x1400. Its sector list begins at 0x18 with 8 bytes a
    // sector, the third of which is the sector's number. Changing that of the first means sector 1
    // is no longer found, while the size and the data of the image are unchanged.
    odd_sector[0x1400 + 0x18 + 2] = static_cast<char>(0xC1);  // track 1's first sector id
    const std::string big_file = [] {  // 900 records of 67 bytes: 62 of the disk's 173 blocks
        std::string text;
        // The size has to stay within a range for the "disk full" row, which stores this text
        // twice and must fail on the third. Three files overflow 173 blocks of 1 KiB only if each
        // takes at least 58, and one +3 DOS file can't exceed 64. Changing the count or the line
        // length may turn the row into a different failure.
        for (int i = 0; i < 900; ++i)
            text += "\tDEFM\t\"" + std::string(60, 'x') + "\"\n";
        return text;
    }();
    const std::string too_much = [] {
        std::string text;
        // Must exceed both limits that the rows quote: 65533 bytes for a WAV file and 65407 for a
        // +3 DOS file. With 6000 lines, 11 bytes a record are enough, as 6000 * 11 = 66000. The
        // surplus makes srcpack warn and then leave the target alone.
        for (int i = 0; i < 6000; ++i)
            text += "  LD A,B ; copy\n";
        return text;
    }();

    // two headerless blocks of 60000 bytes after a source: more than a limit of 100 KiB
    const std::string block = "\x60\xEA" + std::string(60000, '\0');
    // The two length bytes 60 EA read low byte first as 0xEA60, or 60000. Each block is thus 60002
    // bytes, and two make 120004 against a limit of 102400. All their bytes being zero, the last
    // one is also the correct XOR checksum. The good tape in front keeps the file starting as a
    // normal one.
    const std::string big_tape = tap + block + block;
    // Some shell devices recur in the rows. Ignoring XFSZ makes a write past ulimit -f fail with
    // "File too large" instead of killing the program; bash counts that limit in KiB. The subshell
    // keeps the limit away from tail and ls, and PIPESTATUS[0] recovers the program's status from
    // the pipe. Writing to /dev/full fails for lack of space. In the first FIFO row ": > fifo"
    // opens and closes the pipe, so that a cat still waiting for a writer sees the end and wait
    // can return.
    std::vector<fault> faults = {
        {.what = "srcpack without arguments",
         .command = srcpack,
         .status = 1,
         .err_end = " -a       with -z80: add the source to the tape file, or replace its source of that name\n"},
        {.what = "srcunpack without arguments",
         .command = srcunpack,
         .status = 1,
         .err_end = " -q  no progress lines and no -x lines; warnings and errors are still shown\n"},
        {.what = "unknown option, FILE already there",
         .before = {{"out.tap", "precious"}},
         .command = srcpack + " -Z80 out.tap",
         .input = source,
         .status = 1,
         .err_end = "\nConverting to file: out.tap\nWriting to unknown type, must be one of -p3, -z80, -xzx, -dsk, -trd, -scl, -hobeta or -wav\n",
         .after = {{"out.tap", "precious"}}},
        {.what = "output that cannot be created",
         .command = srcpack + " -z80 no/such/dir.tap",
         .input = source,
         .status = 1,
         .err_end = srcpack + ": can't create no/such/dir.tap\n\n" + srcpack + ": no/such/dir.tap: No such file or directory\n"},
        {.what = "-wav output that cannot be created",
         .command = srcpack + " -wav no/such/dir.wav",
         .input = source,
         .status = 1,
         .err_end = srcpack + ": can't create no/such/dir.wav\n\n" + srcpack + ": no/such/dir.wav: No such file or directory\n"},
        // -wav: the TAP file in memory, its sound written once the text has ended
        {.what = "-wav to /dev/full: the sound fails to go out",
         .command = srcpack + " -wav /dev/full",
         .input = source,
         .status = 1,
         .err_end = srcpack + ": can't write /dev/full: No space left on device\n"},
        {.what = "-wav source that does not fit: FILE left as it was",
         .before = {{"out.wav", "precious"}},
         .command = srcpack + " -wav out.wav; s=$?; ls; exit $s",
         .input = too_much,
         .status = 1,
         .err_end = "\a warning : a WAV file can only hold max 65533 bytes of source, the rest is not converted\n"
                    + srcpack + ": out.wav: left as it was: the source does not fit one WAV file\n",
         .out = "out.wav\n",
         .after = {{"out.wav", "precious"}}},
        {.what = "-e -wav and a warning: FILE left as it was",
         .before = {{"out.wav", "precious"}},
         .command = srcpack + " -e -wav out.wav",
         .input = std::string(100, 'x'),
         .status = 1,
         .err_end = srcpack + ": out.wav: left as it was: -e makes the warning an error\n",
         .after = {{"out.wav", "precious"}}},
        {.what = "-wav file size limit hit by the sound: FILE left as it was, no temporary file",
         .before = {{"out.wav", "precious"}},
         .command = "bash -c '(trap \"\" XFSZ; ulimit -f 100; exec " + srcpack
                    + " -wav out.wav) 2>&1 | tail -c 200 >&2; s=${PIPESTATUS[0]}; ls; exit $s'",
         .input = source,
         .status = 1,
         .err_end = srcpack + ": can't write out.wav: File too large\n",
         .out = "out.wav\n",
         .after = {{"out.wav", "precious"}}},
        {.what = "+3 DOS header to /dev/full",
         .command = srcpack + " -p3 /dev/full",
         .input = source,
         .status = 1,
         .err_end = "Writing to error in write header!\n"},
        {.what = "TAP header to /dev/full",
         .command = srcpack + " -z80 /dev/full",
         .input = source,
         .status = 1,
         .err_end = "Writing to error in write header!\n"},
        {.what = "XZX header to /dev/full",
         .command = srcpack + " -xzx /dev/full",
         .input = source,
         .status = 1,
         .err_end = "Writing to error in write header!\n"},
        // standard error goes through a pipe, which the size limit does not cover
        {.what = "file size limit hit after the header",
         .command = "bash -c '(trap \"\" XFSZ; ulimit -f 8; exec " + srcpack
                    + " -z80 out.tap) 2>&1 | tail -c 200 >&2; exit ${PIPESTATUS[0]}'",
         .input = lots,
         .status = 1,
         .err_end = srcpack + ": can't write out.tap: File too large\n"},
        {.what = "output to a FIFO that a reader waits on: nothing reaches it",
         .command = "mkfifo fifo; cat fifo > got & " + srcpack + " -p3 fifo; s=$?; : > fifo; wait; exit $s",
         .input = lots,
         .status = 1,
         .err_end = srcpack + ": can't seek in fifo: Illegal seek\n",
         .after = {{"got", ""}}},
        {.what = "output to a FIFO that no reader waits on: refused at once",
         .command = "mkfifo fifo; " + srcpack + " -p3 fifo",
         .input = lots,
         .status = 1,
         .err_end = srcpack + ": can't seek in fifo: Illegal seek\n"},
        {.what = "standard input a directory",
         .command = srcpack + " -z80 out.tap < .",
         .status = 1,
         .err_end = "Writing to Z80\n" + srcpack + ": can't read standard input: Is a directory\n"},
        // FILE is what the run reads or writes to already, by any name
        {.what = "FILE is standard input",
         .before = {{"x.tap", tap}},
         .command = srcpack + " -z80 x.tap < x.tap",
         .err_end = srcpack + ": won't overwrite x.tap: it is standard input\n",
         .after = {{"x.tap", tap}}},
        {.what = "FILE is standard input through a symbolic link",
         .before = {{"x.tap", tap}},
         .command = "ln -s x.tap link; " + srcpack + " -z80 link < x.tap",
         .err_end = srcpack + ": won't overwrite link: it is standard input\n",
         .after = {{"x.tap", tap}}},
        {.what = "FILE is standard input through a hard link",
         .before = {{"x.tap", tap}},
         .command = "ln x.tap hard; " + srcpack + " -z80 hard < x.tap",
         .err_end = srcpack + ": won't overwrite hard: it is standard input\n",
         .after = {{"x.tap", tap}}},
        {.what = "FILE is standard input by its /proc path",
         .before = {{"x.tap", tap}},
         .command = srcpack + " -z80 /proc/self/fd/0 < x.tap",
         .err_end = srcpack + ": won't overwrite /proc/self/fd/0: it is standard input\n",
         .after = {{"x.tap", tap}}},
        {.what = "FILE is standard error: the refusal is appended, as asked",
         .before = {{"x.tap", tap}},
         .command = srcpack + " -z80 x.tap 2>> x.tap",
         .input = source,
         .err_end = "",
         .after = {{"x.tap", tap + srcpack + ": won't overwrite x.tap: it is standard error\n"}}},
        {.what = "srcunpack's FILE is standard output",
         .before = {{"x.tap", tap}},
         .command = srcunpack + " x.tap >> x.tap",
         .err_end = srcunpack + ": won't print x.tap: standard output is that file\n",
         .after = {{"x.tap", tap}}},
        // a closed standard stream stays closed: no file opened takes its place
        {.what = "standard input closed",
         .command = srcpack + " -z80 out.tap <&-",
         .err_end = "Writing to Z80\n" + srcpack + ": can't read standard input: Bad file descriptor\n"},
        {.what = "srcunpack's standard output closed",
         .before = {{"x.tap", tap}},
         .command = srcunpack + " x.tap >&-",
         .err_end = srcunpack + ": can't write standard output: Bad file descriptor\n",
         .after = {{"x.tap", tap}}},
        {.what = "standard error closed on a failing run: the message lands in no file, and FILE stays",
         .before = {{"out.tap", "precious"}},
         .command = "(ulimit -f 0; " + srcpack + " -z80 out.tap 2>&-)",
         .input = source,
         .err_end = "",
         .after = {{"out.tap", "precious"}}},
        {.what = "srcunpack to a full standard output",
         .before = {{"good.p3", plus3}},
         .command = srcunpack + " good.p3 > /dev/full",
         .status = 1,
         .err_end = srcunpack + ": can't write standard output: No space left on device\n"},
        {.what = "a directory as input",
         .command = "mkdir dir; " + srcunpack + " dir",
         .status = 1,
         .err_end = "\nConverting file: dir\n" + srcunpack + ": can't open dir\n\n" + srcunpack + ": dir: " + directory_refusal},
        {.what = "a missing file",
         .command = srcunpack + " missing",
         .status = 1,
         .err_end = "\nConverting file: missing\n" + srcunpack + ": can't open missing\n\n" + srcunpack
                    + ": missing: No such file or directory\n"},
        {.what = "an empty file",
         .before = {{"empty", ""}},
         .command = srcunpack + " empty",
         .status = 1,
         .err_end = "\nConverting file: empty\nReading file from Z80\n\n\npremature EOF, error"},
        // the length wraps to a huge one: every record is printed, then the file ends
        {.what = "+3 DOS header whose length is below 128",
         .before = {{"short.p3", plus3_short_length}},
         .command = srcunpack + " short.p3",
         .status = 1,
         .err_end = "Reading file from +3 DOS\n\n\npremature EOF, error",
         .out = printed},
        // a medium is read whole up to 64 MiB: a longer file is refused by its size,
        // before it is read, and a stream once it has given more
        {.what = "a tape over the size limit",
         .command = "printf 'ZXTape!\\032\\001\\024' > big.tzx && truncate -s 67108865 big.tzx && " + srcunpack + " -l big.tzx",
         .err_end = srcunpack + ": big.tzx: larger than 64 MiB: not a medium this program reads\n"},
        {.what = "a disk image of 1 GB, not read whole",
         .command = "printf 'MV - CPC' > d.dsk && truncate -s 1G d.dsk && " + srcunpack + " d.dsk",
         .err_end = srcunpack + ": d.dsk: larger than 64 MiB: not a medium this program reads\n"},
        {.what = "a tape of 64 MiB of zero-length blocks, read whole",
         .command = "truncate -s 64M z.tap && " + srcunpack + " -l z.tap",
         .err_end = srcunpack + ": z.tap: holds no files\n"},
        {.what = "a stream that never ends",
         .command = srcunpack + " -l /dev/zero",
         .err_end = srcunpack + ": /dev/zero: larger than 64 MiB: not a medium this program reads\n"},
        // the writer ends on the pipe's closing, having written next to nothing
        {.what = "a FIFO that would give 100 MB: refused before it is read",
         .command = "mkfifo f; head -c 100000000 /dev/zero > f & " + srcunpack + " -l f; s=$?; wait; exit $s",
         .err_end = srcunpack + ": can't seek in f: Illegal seek\n"},
        // -dsk: IMAGE is left exactly as it was, and no temporary file beside it.
        // Refusals before the conversion leave standard input unread, for cat.
        {.what = "-dsk NAME refused",
         .before = {{"d.dsk", disk}},
         .command = "{ " + srcpack + " -dsk d.dsk 'A*B.GEN'; s=$?; cat; exit $s; }",
         .input = source,
         .err_end = srcpack + ": d.dsk: can't name a file A*B.GEN on the disk: '*' is not allowed in a file name\n",
         .out = source,
         .after = {{"d.dsk", disk}}},
        {.what = "-dsk NAME refused: user area",
         .command = srcpack + " -dsk d.dsk 16:PROG",
         .input = source,
         .err_end = srcpack + ": d.dsk: can't name a file 16:PROG on the disk: user area must be 0 to 15\n",
         .after = {{"d.dsk", ""}}},
        {.what = "-dsk IMAGE not a disk image",
         .before = {{"x.p3", plus3}},
         .command = "{ " + srcpack + " -dsk x.p3 PROG; s=$?; cat; exit $s; }",
         .input = source,
         .err_end = srcpack + ": x.p3: not a disk image\n",
         .out = source,
         .after = {{"x.p3", plus3}}},
        {.what = "-dsk IMAGE cut short",
         .before = {{"d.dsk", disk.substr(0, 5000)}},
         .command = srcpack + " -dsk d.dsk PROG",
         .input = source,
         .err_end = srcpack + ": d.dsk: disk image cut short in track 0 side 0\n",
         .after = {{"d.dsk", disk.substr(0, 5000)}}},
        {.what = "-dsk IMAGE that does not hold what its format description names",
         .before = {{"d.dsk", odd_sector}},
         .command = "{ " + srcpack + " -dsk d.dsk PROG; s=$?; cat; exit $s; }",
         .input = source,
         .err_end = srcpack + ": d.dsk: damaged disk: unlike its format description, track 1 side 0 has no sector 1\n",
         .out = source,
         .after = {{"d.dsk", odd_sector}}},
        {.what = "-dsk IMAGE a directory",
         .command = "mkdir d.dsk; " + srcpack + " -dsk d.dsk PROG",
         .input = source,
         .err_end = srcpack + ": d.dsk: not a disk image\n"},
        {.what = "-dsk damaged directory: a block used twice",
         .before = {{"d.dsk", shared_block}},
         .command = "{ " + srcpack + " -dsk d.dsk PROG; s=$?; cat; exit $s; }",
         .input = source,
         .err_end = srcpack + ": d.dsk: damaged directory: block 2 is used twice\n",
         .out = source,
         .after = {{"d.dsk", shared_block}}},
        {.what = "-dsk disk full",
         .before = {{"in", big_file}},
         .command = "for f in A B; do " + srcpack + " -dsk d.dsk $f < in 2>/dev/null || exit 9; done; cp d.dsk full.dsk; "
                    + srcpack + " -dsk d.dsk C < in; s=$?; cmp d.dsk full.dsk >&2; ls; exit $s",
         .err_end = srcpack + ": d.dsk: disk full\n",
         .out = "d.dsk\nfull.dsk\nin\n"},
        {.what = "-dsk directory full",
         .command = "for f in $(seq 64); do " + srcpack + " -dsk d.dsk F$f < /dev/null 2>/dev/null || exit 9; done; "
                    "cp d.dsk full.dsk; " + srcpack + " -dsk d.dsk LAST; s=$?; cmp d.dsk full.dsk >&2; ls; exit $s",
         .input = source,
         .err_end = srcpack + ": d.dsk: directory full\n",
         .out = "d.dsk\nfull.dsk\n"},
        {.what = "-dsk source that does not fit one +3 DOS file",
         .before = {{"d.dsk", disk}},
         .command = srcpack + " -dsk d.dsk MORE; s=$?; ls; exit $s",
         .input = too_much,
         .err_end = "\a warning : a +3 DOS file can only hold max 65407 bytes of source, the rest is not converted\n"
                    + srcpack + ": d.dsk: left as it was: the source does not fit one +3 DOS file\n",
         .out = "d.dsk\n",
         .after = {{"d.dsk", disk}}},
        {.what = "-dsk source that does not fit, no IMAGE: none made",
         .command = srcpack + " -dsk d.dsk MORE; s=$?; ls; exit $s",
         .input = too_much,
         .err_end = srcpack + ": d.dsk: left as it was: the source does not fit one +3 DOS file\n"},
        // srcunpack on disk images: nothing on standard output but the chosen file's text
        {.what = "srcunpack: a disk of several files, no NAME",
         .before = {{"d.dsk", shared_block}},
         .command = srcunpack + " d.dsk",
         // B's first block is A's, so B reads as A: an empty +3 DOS file
         .err_end = srcunpack + ": d.dsk: no GENS source file on the disk; choose one of these: srcunpack d.dsk NAME, or #N\n"
                    "#1   0:A                  0  +3 DOS header\n#2   0:B                  0  +3 DOS header\n"
                    + srcunpack + ": d.dsk: damaged directory: block 2 is used twice\n"},
        {.what = "srcunpack: a disk without files",
         .before = {{"d.dsk", empty_disk}},
         .command = srcunpack + " d.dsk",
         .err_end = srcunpack + ": d.dsk: holds no files\n"},
        {.what = "srcunpack -l: a disk without files",
         .before = {{"d.dsk", empty_disk}},
         .command = srcunpack + " -l d.dsk",
         .err_end = srcunpack + ": d.dsk: holds no files\n"},
        {.what = "srcunpack: NAME not on the disk",
         .before = {{"d.dsk", disk}},
         .command = srcunpack + " d.dsk 1:PROG.GEN",
         .err_end = srcunpack + ": d.dsk: no file called 1:PROG.GEN on the disk; srcunpack -l d.dsk lists its files\n"},
        {.what = "srcunpack: a disk file without a +3 DOS header",
         .before = {{"d.dsk", headerless}},
         .command = srcunpack + " d.dsk PROG.GEN",
         .err_end = srcunpack + ": d.dsk: 0:PROG.GEN has no +3 DOS header: not a GENS source file from +3 DOS\n"},
        {.what = "srcunpack: a disk image cut short",
         .before = {{"d.dsk", disk.substr(0, 5000)}},
         .command = srcunpack + " -l d.dsk",
         .err_end = srcunpack + ": d.dsk: disk image cut short in track 0 side 0\n"},
        {.what = "srcunpack: a disk that does not hold what its format description names",
         .before = {{"d.dsk", odd_sector}},
         .command = srcunpack + " d.dsk",
         .err_end = srcunpack + ": d.dsk: damaged disk: unlike its format description, track 1 side 0 has no sector 1\n"},
        // the size limit stops the temporary file; standard error goes through a pipe
        // a .szx of a 48K machine: no RAM at all; bank 2 holding the good
        // text's records at 0x84B7, then a RAMP block that runs past the end
        {.what = "srcunpack: a snapshot without source",
         .before = {{"s.szx", std::string("ZXST\x01\x04\x01\0", 8)}},
         .command = srcunpack + " s.szx",
         .err_end = srcunpack + ": s.szx: no GENS source in the snapshot's memory\n"},
        {.what = "srcunpack: a snapshot cut in a bank after the source",
         .before = {{"s.szx", snapshot_cut_after_source}},
         .command = srcunpack + " s.szx",
         .err_end = srcunpack + ": s.szx: its RAMP block runs past the end of the file\n",
         .out = printed + printed},
        {.what = "-dsk image that cannot be written",
         .before = {{"d.dsk", disk}},
         .command = "bash -c '(trap \"\" XFSZ; ulimit -f 100; exec " + srcpack
                    + " -dsk d.dsk NEW) 2>&1 | tail -c 200 >&2; s=${PIPESTATUS[0]}; ls; exit $s'",
         .input = source,
         .err_end = srcpack + ": can't write d.dsk: File too large\n",
         .out = "d.dsk\n",
         .after = {{"d.dsk", disk}}},
        // -a: the tape is left exactly as it was, and no temporary file beside it.
        {.what = "-a tape that is not a well-formed TAP file",
         .before = {{"t.tap", bytes_of("05 00 FF")}},
         .command = "{ " + srcpack + " -a -z80 t.tap; s=$?; cat; exit $s; }",
         .input = source,
         .err_end = srcpack + ": t.tap: not a well-formed TAP file: the block at byte 0 runs past the end of the tape\n",
         .out = source,
         .after = {{"t.tap", bytes_of("05 00 FF")}}},
        {.what = "-e -a and a warning",
         .before = {{"t.tap", tap}},
         .command = srcpack + " -e -a -z80 t.tap",
         .input = std::string(100, 'x'),
         .err_end = srcpack + ": t.tap: left as it was: -e makes the warning an error\n",
         .after = {{"t.tap", tap}}},
        {.what = "-a tape that cannot be written",
         .before = {{"t.tap", big_tape}},
         .command = "bash -c '(trap \"\" XFSZ; ulimit -f 100; exec " + srcpack
                    + " -a -z80 t.tap) 2>&1 | tail -c 200 >&2; s=${PIPESTATUS[0]}; ls; exit $s'",
         .input = source,
         .err_end = srcpack + ": can't write t.tap: File too large\n",
         .out = "t.tap\n",
         .after = {{"t.tap", big_tape}}},
    };
    // The cut rows come last and for one option after another, so a failure names its option and
    // length in the trace. The 0 means that no closing byte of this format may be missing.
    add_every_prefix(faults, "-p3", 0);
    add_every_prefix(faults, "-z80", 0);  // the data block is checked to its checksum byte
    // As with the other two options, losing just the final byte must already be reported as a
    // premature end.
    add_every_prefix(faults, "-xzx", 0);
    return faults;
}

// Checks are EXPECTs throughout, so one failing row does not hide those after it, and one run
// shows every row that a change has affected.
TEST(FaultMatrix, EveryFailureIsReportedAndLosesNothingSilently)
{
    // The vector returned by all_faults lives until the loop ends, so the reference f stays valid.
    // The whole table, with its srcpack runs, is built before the first row is tried.
    for (const fault& f : all_faults()) {
        SCOPED_TRACE(f.what);
        if (skipped_as_linux_only(f.command))
            continue;
        // Declared inside the loop so that files, FIFOs and links made by one command can't be met
        // by the next; many rows reuse names such as d.dsk and x.tap.
        scratch_dir dir;
        for (const auto& [name, bytes] : f.before)
            write_file(dir / name, bytes);
        // Starting files are all in place by now, and after is read only once the command has
        // returned. Rows with a background job therefore wait for it before they exit.
        const run_result r = run_in(dir, f.command, f.input);
        EXPECT_EQ(r.status, f.status);
        // On failure only the last 300 bytes are shown. Taking the smaller of length and 300 keeps
        // the offset from going below zero: 1000 bytes start at 700, while 40 bytes start at 0 and
        // are shown whole.
        EXPECT_TRUE(r.err.ends_with(f.err_end)) << "standard error: " << r.err.substr(r.err.size() - std::min<std::size_t>(r.err.size(), 300));
        // The expected text must start with the actual one, not the other way round: output may
        // stop early but never go beyond or differ from what the good file gives.
        if (f.out_may_stop_early)
            EXPECT_TRUE(f.out.starts_with(r.out)) << "standard output: " << hex(r.out);
        else
            EXPECT_EQ(r.out, f.out);
        // Compares whole contents, so a target that was truncated, appended to or partly rewritten
        // fails even where the message and status were right.
        for (const auto& [name, bytes] : f.after)
            EXPECT_EQ(as_this_system_prints(read_file(dir / name)), bytes) << name;
    }
}

}  // namespace
