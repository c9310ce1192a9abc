// Several media in one run: -l lists each under its name, -t gives a line a
// file for scripts, -x writes every GENS source into a file of its own.
#include "scratch.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <string>

namespace {

const std::string srcpack = srcpack_command();
const std::string srcunpack = srcunpack_command();

const std::string source = "START  LD A,1\n  RET\n";
const std::string printed = "START\tLD\tA,1\n\tRET\n";

// A TAP of the source whose header carries name (10 bytes, padded with
// spaces), its checksum made anew.
std::string tape_named(const scratch_dir& dir, const std::string& name)
{
    EXPECT_EQ(run_in(dir, srcpack + " -z80 made.tap 2>/dev/null", source).status, 0);
    std::string tap = read_file(dir / "made.tap");
    tap.replace(4, 10, (name + std::string(10, ' ')).substr(0, 10));
    tap[20] = xor_of(std::string_view(tap).substr(2, 18));
    return tap;
}

// The name field of a line of -t.
std::string split_name(const std::string& line)
{
    std::size_t at = 0;
    for (int field = 0; field < 3; ++field)
        at = line.find('\t', at) + 1;
    return line.substr(at, line.find('\t', at) - at);
}

TEST(ManyMedia, ListsEachUnderItsNameAndGoesOnPastAFailure)
{
    scratch_dir dir;
    write_file(dir / "a.tap", tape_named(dir, "a"));
    ASSERT_EQ(run_in(dir, srcpack + " -dsk b.dsk prog.gen 2>/dev/null", source).status, 0);
    const std::string a_line = "#1   Bytes            \"a         \"     22  GENS source\n";
    const std::string b_line = "#1   0:PROG.GEN          22  +3 DOS header, GENS source by content\n";
    const run_result one = run_in(dir, srcunpack + " -l a.tap");
    EXPECT_EQ(one.out, a_line);  // one medium lists as it always did
    const run_result both = run_in(dir, srcunpack + " -l a.tap b.dsk");
    EXPECT_EQ(both.status, 0) << both.err;
    EXPECT_EQ(both.out, "==> a.tap <==\n" + a_line + "\n==> b.dsk <==\n" + b_line);
    const run_result failing = run_in(dir, srcunpack + " -l a.tap missing.tap b.dsk");
    EXPECT_EQ(failing.status, 1);
    EXPECT_EQ(failing.out, "==> a.tap <==\n" + a_line + "\n==> missing.tap <==\n\n==> b.dsk <==\n" + b_line);
    EXPECT_EQ(failing.err, srcunpack + ": can't open missing.tap\n\n" + srcunpack + ": missing.tap: No such file or directory\n");
}

TEST(ManyMedia, TableHasOneLineAFileEveryFieldFiltered)
{
    scratch_dir dir;
    // a name with a TAB and a line feed in it, a path with a TAB (Windows allows
    // no control byte in a name: there a letter outside ASCII)
    const bool on_windows = testing_foreign_build();
    const std::string path = on_windows ? "\xC3\xA9.tap" : "x\ty.tap";
    const std::string shown = on_windows ? "\\xC3\\xA9.tap" : "x\\x09y.tap";
    write_file(dir / path, tape_named(dir, "a\tb\nc") + tape_named(dir, "plain")
                               + bytes_of("08 00 | FF | 01 00 09 44 49 0D | F7"));  // a headerless block of source: no start

    ASSERT_EQ(run_in(dir, srcpack + " -dsk d.dsk prog.gen 2>/dev/null", source).status, 0);
    ASSERT_EQ(run_in(dir, srcpack + " -p3 one.p3 2>/dev/null", source).status, 0);
    const run_result r = run_in(dir, srcunpack + " -t '" + path + "' d.dsk one.p3 missing");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, shown + "\t1\tBytes\ta\\x09b\\x0Ac\t33975\t22\tGENS source\n"
                     + shown + "\t2\tBytes\tplain\t33975\t22\tGENS source\n"
                     + shown + "\t3\theaderless\t\t\t6\tGENS source by content\n"
                     "d.dsk\t1\t+3 DOS header\tPROG.GEN\t0\t22\tGENS source by content\n"
                     "one.p3\t1\t+3 DOS file\t\t0\t22\tGENS source by content\n");
    EXPECT_EQ(r.err, srcunpack + ": can't open missing\n\n" + srcunpack + ": missing: No such file or directory\n");
}

TEST(ManyMedia, ExtractsEverySourceUnderASafeNameNeverOverAFile)
{
    scratch_dir dir;
    std::filesystem::create_directory(dir / "out");
    write_file(dir / "out" / "kept.asm", "mine");
    write_file(dir / "names.tap", tape_named(dir, "prog") + tape_named(dir, "../x") + tape_named(dir, "/etc/passw")
                                      + tape_named(dir, "-rf") + tape_named(dir, "\x1B[2Jx") + tape_named(dir, "dup")
                                      + tape_named(dir, "dup") + tape_named(dir, "PROG") + tape_named(dir, "CON")
                                      + tape_named(dir, "a:b") + tape_named(dir, "kept") + tape_named(dir, "dup")
                                      + tape_named(dir, "del\x7F"));
    write_file(dir / "code.tap", bytes_of("04 00 | FF | 01 02 | FC"));  // a headerless block of two bytes
    // media whose own names would make a fallback name an option or a hidden file
    write_file(dir / "-t.tap", tape_named(dir, "../x"));
    write_file(dir / ".hidden.tap", tape_named(dir, "../x"));
    ASSERT_EQ(run_in(dir, srcpack + " -dsk -disk.dsk prog.gen 2>/dev/null", source).status, 0);
    write_file(dir / "cut.tap", tape_named(dir, "cut").substr(0, 30));
    const run_result r = run_in(dir, srcunpack + " -x -d out names.tap code.tap ./-disk.dsk cut.tap missing.tap ./-t.tap .hidden.tap");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    const std::set<std::string> written = {"prog.asm", "names-2.asm", "names-3.asm", "names-4.asm", "names-5.asm",
                                           "dup.asm", "dup-2.asm", "PROG-2.asm", "names-9.asm", "names-10.asm",
                                           "kept.asm", "dup-3.asm", "names-13.asm", "PROG.GEN.asm", "_t-1.asm",
                                           "_hidden-1.asm"};
    std::set<std::string> found;
    for (const auto& entry : std::filesystem::directory_iterator(dir / "out")) {
        found.insert(entry.path().filename().string());
        if (entry.path().filename() != "kept.asm") {
            EXPECT_EQ(read_file(entry.path()), printed) << entry.path();
        }
    }
    EXPECT_EQ(found, written);  // and no temporary file
    EXPECT_EQ(read_file(dir / "out" / "kept.asm"), "mine");
    // the system's separator after the folder
    const std::string out = testing_foreign_build() ? "out\\" : "out/";
    EXPECT_EQ(r.err, "names.tap #1 \"prog      \" -> " + out + "prog.asm\n"
                     "names.tap #2 \"../x      \" -> " + out + "names-2.asm\n"
                     "names.tap #3 \"/etc/passw\" -> " + out + "names-3.asm\n"
                     "names.tap #4 \"-rf       \" -> " + out + "names-4.asm\n"
                     "names.tap #5 \"\\x1B[2Jx     \" -> " + out + "names-5.asm\n"
                     "names.tap #6 \"dup       \" -> " + out + "dup.asm\n"
                     "names.tap #7 \"dup       \" -> " + out + "dup-2.asm\n"
                     "names.tap #8 \"PROG      \" -> " + out + "PROG-2.asm\n"
                     "names.tap #9 \"CON       \" -> " + out + "names-9.asm\n"
                     "names.tap #10 \"a:b       \" -> " + out + "names-10.asm\n"
                     + srcunpack + ": won't overwrite " + out + "kept.asm: it is there already\n"
                     "names.tap #12 \"dup       \" -> " + out + "dup-3.asm\n"
                     "names.tap #13 \"del\\x7F      \" -> " + out + "names-13.asm\n"
                     + srcunpack + ": code.tap: holds no GENS source\n"
                     "./-disk.dsk #1 \"PROG.GEN\" -> " + out + "PROG.GEN.asm\n"
                     + srcunpack + ": cut.tap: file #1 \"cut       \": data cut short: not written\n"
                     + srcunpack + ": cut.tap: the block at byte 21 runs past the end of the tape\n"
                     + srcunpack + ": can't open missing.tap\n\n" + srcunpack + ": missing.tap: No such file or directory\n"
                     "./-t.tap #1 \"../x      \" -> " + out + "_t-1.asm\n"
                     ".hidden.tap #1 \"../x      \" -> " + out + "_hidden-1.asm\n");
    // into the current folder, where the names are taken now: each refused, the files as they were
    const run_result again = run_in(dir, "cd out && " + srcunpack + " -x ../names.tap");
    EXPECT_EQ(again.status, 1);
    EXPECT_NE(again.err.find(srcunpack + ": won't overwrite prog.asm: it is there already\n"), std::string::npos);
    EXPECT_EQ(read_file(dir / "out" / "kept.asm"), "mine");
}

// A name that Windows opens as a device (its part before the first dot, blanks
// and dots at its end aside) is never made, on any system, so that a folder of
// tapes gives the same files everywhere; a name that only looks like one is kept.
TEST(ManyMedia, ExtractionNeverNamesADevice)
{
    const struct {
        const char* name;
        const char* file;
    } cases[] = {
        {"con .C.C", "t-1.asm"}, {"nul .x", "t-2.asm"}, {"Aux", "t-3.asm"}, {"aux  .t", "t-4.asm"},
        {"COM0", "t-5.asm"}, {"lpt9.bas", "t-6.asm"}, {"CONOUT$", "t-7.asm"}, {"conin$.x", "t-8.asm"},
        {"CON1", "CON1.asm"}, {"nullish", "nullish.asm"}, {"COM10", "COM10.asm"}, {"LPT", "LPT.asm"},
        {"x.con", "x.con.asm"},
    };
    scratch_dir dir;
    std::string tape;
    std::set<std::string> expected;
    for (const auto& c : cases) {
        tape += tape_named(dir, c.name);
        expected.insert(c.file);
    }
    std::filesystem::create_directory(dir / "out");
    write_file(dir / "t.tap", tape);
    const run_result r = run_in(dir, srcunpack + " -x -d out t.tap");
    EXPECT_EQ(r.status, 0) << r.err;
    std::set<std::string> found;
    for (const auto& entry : std::filesystem::directory_iterator(dir / "out"))
        found.insert(entry.path().filename().string());
    EXPECT_EQ(found, expected);
}

// Each name is told from every one given before it, case aside, also once the
// names are many: the next namesake of "d" goes on from the number it reached.
TEST(ManyMedia, ExtractionKeepsManyNamesApart)
{
    scratch_dir dir;
    const std::string d = tape_named(dir, "d");
    std::string tape;
    std::set<std::string> expected = {"d.asm", "D-3-2.asm", "d-71.asm", "d-72.asm"};
    for (int i = 0; i < 70; ++i) {
        tape += d;
        if (i > 0)
            expected.insert("d-" + std::to_string(i + 1) + ".asm");
    }
    write_file(dir / "t.tap", tape + tape_named(dir, "D-3") + tape_named(dir, "d-71") + d);
    std::filesystem::create_directory(dir / "out");
    const run_result r = run_in(dir, srcunpack + " -x -d out t.tap");
    EXPECT_EQ(r.status, 0) << r.err;
    std::set<std::string> found;
    for (const auto& entry : std::filesystem::directory_iterator(dir / "out"))
        found.insert(entry.path().filename().string());
    EXPECT_EQ(found, expected);
    EXPECT_TRUE(r.err.ends_with("t.tap #71 \"D-3       \" -> out" + std::string(testing_foreign_build() ? "\\" : "/")
                                + "D-3-2.asm\n"
                                  "t.tap #72 \"d-71      \" -> out" + (testing_foreign_build() ? "\\" : "/") + "d-71.asm\n"
                                  "t.tap #73 \"d         \" -> out" + (testing_foreign_build() ? "\\" : "/") + "d-72.asm\n"))
        << r.err;
}

// -d DIR and a name are joined by the system's separator, or by none after one
// that is there already or after a bare drive of Windows (Z: is its current
// folder); an empty DIR is refused, never taken for the root.
TEST(ManyMedia, ExtractionJoinsTheFolderAndTheName)
{
    const bool on_windows = testing_foreign_build();
    const struct {
        const char* folder;
        const char* output;  // as the -x line shows it
        const char* made;    // where the file is, from the current folder
    } cases[] = {
        {"out", on_windows ? "out\\prog.asm" : "out/prog.asm", "out/prog.asm"},
        {"out/", "out/prog.asm", "out/prog.asm"},
        {"Z:", on_windows ? "Z:prog.asm" : "Z:/prog.asm", on_windows ? "prog.asm" : "Z:/prog.asm"},
        {on_windows ? "out\\" : "out//", on_windows ? "out\\prog.asm" : "out//prog.asm", "out/prog.asm"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.folder);
        scratch_dir dir;
        write_file(dir / "t.tap", tape_named(dir, "prog"));
        std::filesystem::create_directory(dir / "out");
        std::filesystem::create_directory(dir / "Z:");
        const run_result r = run_in(dir, srcunpack + " -x -d '" + c.folder + "' t.tap");
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.err, std::string("t.tap #1 \"prog      \" -> ") + c.output + "\n");
        EXPECT_EQ(read_file(dir / c.made), printed);
    }
    scratch_dir dir;
    write_file(dir / "t.tap", tape_named(dir, "prog"));
    const run_result empty = run_in(dir, srcunpack + " -x -d '' t.tap");
    EXPECT_EQ(empty.status, 1);
    EXPECT_TRUE(empty.err.ends_with("\n" + srcunpack + ": -d needs a folder's name\n")) << empty.err;
    EXPECT_NE(empty.err.find("Usage: srcunpack -l file..."), std::string::npos) << empty.err;
    EXPECT_EQ(run_in(dir, "ls").out, "made.tap\nt.tap\n");
}

// A snapshot's runs of source are its files: each written under the
// snapshot's name and where it lies (GENS keeps its source at 0x84B7 in every
// snapshot, so that a folder of them would give a numbered series of one
// name), and -t gives that place as its start.
TEST(ManyMedia, ExtractsTheRunsOfASnapshot)
{
    scratch_dir dir;
    std::string sna(27 + 49152, '\0');  // a 48K .sna: registers, IM 1, a white border, the RAM from 0x4000
    sna[25] = 1;
    sna[26] = 7;
    const std::string records = bytes_of("01 00 | 53 54 41 52 54 09 4C 44 09 41 2C 31 | 0D"   // START LD A,1
                                         "02 00 | 09 52 45 54 | 0D 03 00 | 09 4E 4F 50 | 0D"  // RET, NOP
                                         "04 00 | 09 4E 4F 50 | 0D 05 00 | 09 4E 4F 50 | 0D 06 00 | 09 4E 4F 50 | 0D");
    sna.replace(27 + 0x84B7 - 0x4000, records.size(), records);
    write_file(dir / "gens.sna", sna);
    const run_result table = run_in(dir, srcunpack + " -t gens.sna");
    EXPECT_EQ(table.status, 0) << table.err;
    EXPECT_EQ(table.out, "gens.sna\t1\trun in RAM\tbank2-0x84B7\t33975\t50\tGENS source by content\n");
    write_file(dir / "other.sna", sna);
    const run_result r = run_in(dir, srcunpack + " -x gens.sna other.sna");
    EXPECT_EQ(r.status, 0) << r.err;
    for (const std::string medium : {"gens", "other"})
        EXPECT_EQ(read_file(dir / (medium + "-" + split_name(table.out) + ".asm")),
                  "START\tLD\tA,1\n\tRET\n\tNOP\n\tNOP\n\tNOP\n\tNOP\n");
    EXPECT_EQ(r.err, "gens.sna #1 \"bank2-0x84B7\" -> gens-bank2-0x84B7.asm\n"
                     "other.sna #1 \"bank2-0x84B7\" -> other-bank2-0x84B7.asm\n");
}

// A link planted where a text would go is a name that is taken: refused,
// and nothing is made where it points, in its folder or elsewhere: not even
// the temporary file, which is made in the folder of the name itself (the
// folder a link leads to would show one made and removed by its time).
TEST(ManyMedia, ExtractionRefusesALinkInTheWay)
{
    scratch_dir dir;
    if (testing_foreign_build())
        GTEST_SKIP() << "symbolic links are this system's";
    write_file(dir / "t.tap", tape_named(dir, "one") + tape_named(dir, "two"));
    std::filesystem::create_directories(dir / "out");
    std::filesystem::create_directories(dir / "elsewhere");
    write_file(dir / "elsewhere" / "two.asm", "theirs");
    std::filesystem::create_symlink("../elsewhere/one.asm", dir / "out" / "one.asm");  // to nothing
    std::filesystem::create_symlink("../elsewhere/two.asm", dir / "out" / "two.asm");  // to a file
    const std::string changed = run_in(dir, "stat -c %y elsewhere").out;
    const run_result r = run_in(dir, srcunpack + " -x -d out t.tap");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, srcunpack + ": won't overwrite out/one.asm: it is there already\n"
                     + srcunpack + ": won't overwrite out/two.asm: it is there already\n");
    EXPECT_EQ(run_in(dir, "ls -A out elsewhere").out, "elsewhere:\ntwo.asm\n\nout:\none.asm\ntwo.asm\n");
    EXPECT_EQ(read_file(dir / "elsewhere" / "two.asm"), "theirs");
    EXPECT_EQ(run_in(dir, "stat -c %y elsewhere").out, changed) << "a file made and removed in the folder a link leads to";
}

// A file system that knows no rename refusing a taken name (EINVAL) gets a
// hard link, which refuses it as well; one that knows neither leaves no file.
TEST(ManyMedia, ExtractionLinksWhereNoRenameRefusesATakenName)
{
    scratch_dir dir;
    if (testing_foreign_build())
        GTEST_SKIP() << "strace's injected failures are this system's only";
    if (run_in(dir, "strace -o /dev/null true").status != 0)
        GTEST_SKIP() << "strace is not installed (Debian package strace) or may not trace here";
    const std::string strace = "ASAN_OPTIONS=\"${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0\" strace -o /dev/null ";
    write_file(dir / "t.tap", tape_named(dir, "one") + tape_named(dir, "two"));
    write_file(dir / "two.asm", "mine");
    const run_result linked = run_in(dir, strace + "-e trace=renameat2 -e inject=renameat2:error=EINVAL " + srcunpack + " -x t.tap");
    EXPECT_EQ(linked.status, 1);
    EXPECT_EQ(linked.err, "t.tap #1 \"one       \" -> one.asm\n" + srcunpack + ": won't overwrite two.asm: it is there already\n");
    EXPECT_EQ(read_file(dir / "one.asm"), printed);
    EXPECT_EQ(read_file(dir / "two.asm"), "mine");
    std::filesystem::remove(dir / "one.asm");
    const run_result neither = run_in(dir, strace + "-e trace=renameat2,linkat -e inject=renameat2:error=EINVAL "
                                                    "-e inject=linkat:error=EPERM " + srcunpack + " -x t.tap");
    EXPECT_EQ(neither.status, 1);
    EXPECT_TRUE(neither.err.starts_with(srcunpack + ": can't write one.asm: Operation not permitted\n")) << neither.err;
    EXPECT_EQ(run_in(dir, "ls").out, "made.tap\nt.tap\ntwo.asm\n");
}

}  // namespace
