// GENS source known by what a file holds, not only by srcpack's parameters in
// its header: on tapes under other parameters or behind no header, on a disk,
// where no header says so; and the field's own BASIC and machine code, which
// must not pass, with the warning when one is chosen all the same.
#include "scratch.h"

#include <gtest/gtest.h>

#include <string>

namespace {

const std::string srcunpack = srcunpack_command();
const std::string srcpack = srcpack_command();


// A BASIC loader and the machine code it loads, as pasmo and zmakebas write them.
const char* const LOADER = "10 CLEAR 39999\n20 LOAD \"\" CODE\n30 RANDOMIZE USR 40000\n";
const char* const CODE = "\tORG 40000\n\tLD A,2\n\tCALL 5633\n\tLD DE,MSG\n\tLD BC,3\n\tCALL 8252\n\tRET\nMSG:\tDEFM \"Hi\\r\"\n";

// A source as GENS itself saves it, loaded at 26000: lines 10 and 20, not 1 and 2.
const std::string saved_by_gens = bytes_of("13 00 | 00 | 03 | 67 65 6E 73 20 20 20 20 20 20"  // header block, Bytes "gens"
                                           " | 0E 00 | 90 65 | 00 80 | 67"  // length 14, start 26000, 32768, XOR
                                           " 10 00 | FF | 0A 00 09 4E 4F 50 0D | 14 00 09 52 45 54 0D | F3");  // \tNOP, \tRET
const std::string saved_by_gens_text = "\tNOP\n\tRET\n";
// A headerless block of one record, line 1 "\tDI".
const std::string headerless = bytes_of("08 00 | FF | 01 00 09 44 49 0D | F7");

// The loader, the code, the source under GENS's own parameters, a headerless source.
struct mixed_tape : scratch_dir {
    bool made = false;

    mixed_tape()
    {
        if (!has_tool(*this, "zmakebas") || !has_tool(*this, "pasmo") || !has_tool(*this, "tapeconv"))
            return;  // the test skips
        write_file(*this / "loader.bas", LOADER);
        write_file(*this / "code.asm", CODE);
        write_file(*this / "source.tap", saved_by_gens + headerless);
        made = run_in(*this, "zmakebas -a 10 -n loader -o loader.tap loader.bas && pasmo --tap code.asm code.tap"
                             " && cat loader.tap code.tap source.tap > tape.tap && tapeconv tape.tap tape.tzx")
                   .status
               == 0;
    }
};

#define SKIP_WITHOUT_TAPE_TOOLS(tape)                                                                        \
    if (!tape.made)                                                                                          \
    GTEST_SKIP() << "zmakebas, pasmo or tapeconv is not installed (Debian packages zmakebas, pasmo, fuse-emulator-utils)"

TEST(SourceByContent, TapesListAndPrintTheSourceUnderAnyHeader)
{
    mixed_tape tape;
    SKIP_WITHOUT_TAPE_TOOLS(tape);
    for (const char* name : {"tape.tap", "tape.tzx"}) {
        SCOPED_TRACE(name);
        const run_result listed = run_in(tape, srcunpack + " -l " + name);
        EXPECT_EQ(listed.status, 0) << listed.err;
        EXPECT_EQ(listed.out, "#1   Program          \"loader    \"     44\n"
                              "#2   Bytes            \"code.tap  \"     18\n"
                              "#3   Bytes            \"gens      \"     14  GENS source by content\n"
                              "#4   headerless                         6  GENS source by content\n");
        const run_result first = run_in(tape, srcunpack + " " + name);
        EXPECT_EQ(first.status, 0) << first.err;
        EXPECT_EQ(first.out, saved_by_gens_text);
        const run_result behind_no_header = run_in(tape, srcunpack + " " + name + " '#4'");
        EXPECT_EQ(behind_no_header.status, 0) << behind_no_header.err;
        EXPECT_EQ(behind_no_header.out, "\tDI\n");
    }
}

// A PZX tape of one DATA block, the headerless source: found without a header.
TEST(SourceByContent, APzxBlockBehindNoHeaderIsTheSource)
{
    scratch_dir dir;
    write_file(dir / "t.pzx", bytes_of("50 5A 58 54 | 02 00 00 00 | 01 00"  // PZXT, version 1.0
                                       " 44 41 54 41 | 10 00 00 00"         // DATA of 16 bytes
                                       " | 40 00 00 00 | 00 00 | 00 | 00")  // 64 bits, no tail, no pulses
                                  + headerless.substr(2));                   // the block, its length word left out
    const run_result listed = run_in(dir, srcunpack + " -l t.pzx");
    EXPECT_EQ(listed.status, 0) << listed.err;
    EXPECT_EQ(listed.out, "#1   headerless                         6  GENS source by content\n");
    const run_result first = run_in(dir, srcunpack + " t.pzx");
    EXPECT_EQ(first.status, 0) << first.err;
    EXPECT_EQ(first.out, "\tDI\n");
}

// Chosen by name or place, a file that is not GENS source is printed as asked,
// then named in a warning, exit 1; with a failed checksum, both are said.
TEST(SourceByContent, AChosenFileThatIsNotSourceIsPrintedWithAWarning)
{
    mixed_tape tape;
    SKIP_WITHOUT_TAPE_TOOLS(tape);
    std::string bad_code = read_file(tape / "code.tap");
    bad_code.back() = static_cast<char>(bad_code.back() ^ 1);
    write_file(tape / "bad.tap", bad_code);
    const std::string prefix = srcunpack + ": warning: ";
    const struct {
        const char* what;
        const char* args;
        std::string err_end;
    } cases[] = {
        {"the loader by name", " tape.tzx loader", prefix + "tape.tzx: file #1 \"loader    \" is not GENS source (Program)\n"},
        {"the code by place", " tape.tap '#2'", prefix + "tape.tap: file #2 \"code.tap  \" is not GENS source (Bytes)\n"},
        {"code whose checksum fails", " bad.tap code.tap",
         prefix + "bad.tap: file #1 \"code.tap  \" is not GENS source (Bytes)\n" + prefix
             + "bad.tap: file #1 \"code.tap  \" fails its checksum: its text may be damaged\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const run_result r = run_in(tape, srcunpack + c.args);
        EXPECT_EQ(r.status, 1);
        EXPECT_TRUE(r.err.ends_with(c.err_end)) << r.err;
    }
    // printed as asked: the code's bytes up to its first 0x0D, less the "line number" LD A,2
    EXPECT_EQ(run_in(tape, srcunpack + " tape.tap '#2'").out, bytes_of("CD 01 16 | 11 4F 9C | 01 03 00 | CD 3C 20 | C9 | 48 69") + "\n");
}

// A plain TAP whose first file is machine code is a tape of several files
// when more follow: the first GENS source is printed, or the list is given.
// Alone, the code is printed as a plain TAP's file is, then named in the
// warning of a chosen file.
TEST(SourceByContent, APlainTapOfCodeBeforeTheSourceIsATapeOfSeveralFiles)
{
    scratch_dir dir;
    if (!has_tool(dir, "pasmo"))
        GTEST_SKIP() << "pasmo is not installed (Debian package pasmo)";
    write_file(dir / "code.asm", CODE);
    write_file(dir / "source.tap", saved_by_gens);
    ASSERT_EQ(run_in(dir, "pasmo --tap code.asm code.tap && cat code.tap source.tap > both.tap"
                          " && cat code.tap code.tap > codes.tap && echo NOP | " + srcpack + " -q -z80 ours.tap"
                          " && cat code.tap ours.tap > code-ours.tap").status, 0);
    const std::string code_text = bytes_of("CD 01 16 | 11 4F 9C | 01 03 00 | CD 3C 20 | C9 | 48 69") + "\n";
    const std::string not_source = srcunpack + ": warning: code.tap: file #1 \"code.tap  \" is not GENS source (Bytes)\n";
    const struct {
        const char* tape;
        int status;
        std::string out;
        std::string err_end;
    } cases[] = {
        {"both.tap", 0, saved_by_gens_text, "Reading file from Z80\n\n"},
        {"code-ours.tap", 0, "NOP\n", "Reading file from Z80\n\n"},
        {"codes.tap", 1, "", "codes.tap: no GENS source file on the tape; choose one of these: srcunpack codes.tap NAME, or #N\n"
                             "#1   Bytes            \"code.tap  \"     18\n"
                             "#2   Bytes            \"code.tap  \"     18\n"},
        {"code.tap", 1, code_text, not_source},
        {"source.tap", 0, saved_by_gens_text, "Reading file from Z80\n\n"},  // alone, the source is the file
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.tape);
        const run_result r = run_in(dir, srcunpack + " " + c.tape);
        EXPECT_EQ(r.status, c.status);
        EXPECT_EQ(r.out, c.out) << hex(r.out);
        EXPECT_TRUE(r.err.ends_with(c.err_end)) << r.err;
    }
}

// A disk's files carry +3 DOS headers, which never say GENS source: the
// contents do. The default is the first that is, past machine code before it;
// a disk of none, even of one file, gets the list.
TEST(SourceByContent, DisksFindTheirSourceByContent)
{
    scratch_dir dir;
    SKIP_WITHOUT_DISK_TOOLS(dir);
    if (!has_tool(dir, "pasmo"))
        GTEST_SKIP() << "pasmo is not installed (Debian package pasmo)";
    write_file(dir / "code.asm", CODE);
    // graphics characters in a string: text, as GENS keeps them
    const std::string source = "START\tLD\tA,1\n\tDEFM\t\"\x90\x91\x8F\xA3\"\n";
    ASSERT_EQ(run_in(dir, "pasmo --plus3dos code.asm code.bin && dskform -format pcw180 d.dsk >/dev/null"
                          " && cpmcp -f pcw d.dsk code.bin 0:CODE.BIN && cp d.dsk code.dsk"
                          " && " + srcpack + " -dsk d.dsk prog.gen 2>/dev/null", source)
                  .status,
              0);
    const std::string code_line = "#1   0:CODE.BIN          18  +3 DOS header\n";  // 18 bytes of code
    const run_result listed = run_in(dir, srcunpack + " -l d.dsk");
    EXPECT_EQ(listed.status, 0) << listed.err;
    EXPECT_TRUE(listed.out.starts_with(code_line)) << listed.out;
    EXPECT_NE(listed.out.find("#2   0:PROG.GEN"), std::string::npos) << listed.out;
    EXPECT_TRUE(listed.out.ends_with("  +3 DOS header, GENS source by content\n")) << listed.out;
    const run_result first = run_in(dir, srcunpack + " d.dsk");
    EXPECT_EQ(first.status, 0) << first.err;
    EXPECT_EQ(first.out, "START\tLD\tA,1\n\tDEFM\t\"\x90\x91\x8F\xA3\"\n");
    const run_result code = run_in(dir, srcunpack + " d.dsk code.bin");
    EXPECT_EQ(code.status, 1);
    EXPECT_TRUE(code.err.ends_with(srcunpack + ": warning: d.dsk: file #1 \"CODE.BIN\" is not GENS source (+3 DOS header)\n"))
        << code.err;
    const run_result none = run_in(dir, srcunpack + " code.dsk");
    EXPECT_EQ(none.status, 1);
    EXPECT_EQ(none.out, "");
    EXPECT_TRUE(none.err.ends_with(srcunpack + ": code.dsk: no GENS source file on the disk; choose one of these: srcunpack "
                                               "code.dsk NAME, or #N\n" + code_line))
        << none.err;
}

}  // namespace
