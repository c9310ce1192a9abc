// The recipes of the README, run as written there, so that they cannot rot.
#include "scratch.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

namespace {

namespace fs = std::filesystem;

// The fenced code block that follows "<!-- recipe: name -->" in the README.
std::string recipe(const std::string& name)
{
    const std::string readme = read_file(fs::path(SOURCE_DIR) / "README.md");
    const std::size_t marker = readme.find("<!-- recipe: " + name + " -->\n");
    if (marker == std::string::npos)
        return {};
    const std::size_t fence = readme.find("```", marker);
    const std::size_t begin = readme.find('\n', fence) + 1;
    return readme.substr(begin, readme.find("\n```", begin) + 1 - begin);
}

// A folder holding the example as prog.asm, where the built programs are on PATH.
struct recipe_dir : scratch_dir {
    recipe_dir() { write_file(*this / "prog.asm", read_file(fs::path(EXAMPLES) / "hello.asm")); }
    run_result run(const std::string& command, std::string_view input = {}) const
    {
        return run_in(*this, "PATH=" + quoted(programs_dir(*this)) + ":\"$PATH\"; " + command, input);
    }
    bool has(const char* tool) const { return run("command -v " + std::string(tool)).status == 0; }
};

std::size_t count_of(const std::string& text, const std::string& word)
{
    std::size_t n = 0;
    for (std::size_t at = text.find(word); at != std::string::npos; at = text.find(word, at + 1))
        ++n;
    return n;
}

run_result run_script(const recipe_dir& dir, const std::string& name)
{
    const std::string script = recipe(name);
    EXPECT_NE(script, "") << "README.md has no recipe " << name;
    write_file(dir / (name + ".sh"), script);
    return dir.run("sh -e " + name + ".sh");
}

// The README's round trip: each "$ " line of its example is run with the
// programs under test on PATH for build/, and prints the lines below it.
TEST(ReadmeRecipes, RoundTripPrintsWhatTheReadmeShows)
{
    const std::string readme = read_file(fs::path(SOURCE_DIR) / "README.md");
    const std::size_t begin = readme.find("## A round trip\n");
    ASSERT_NE(begin, std::string::npos) << "README.md has no round trip";
    const std::string section = readme.substr(begin, readme.find("\n## ", begin + 1) - begin);
    recipe_dir dir;
    std::string command, expected;
    auto run_command = [&] {
        if (command.empty())
            return;
        SCOPED_TRACE(command);
        const run_result r = dir.run(command);
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.out, expected);
        command.clear();
        expected.clear();
    };
    std::size_t commands = 0;
    for (std::size_t at = 0, end; at < section.size(); at = end + 1) {
        end = std::min(section.find('\n', at), section.size());
        const std::string line = section.substr(at, end - at);
        if (line.starts_with("    $ ")) {
            run_command();
            command = line.substr(6);
            for (std::size_t build; (build = command.find("build/")) != std::string::npos;)
                command.erase(build, 6);
            ++commands;
        } else if (line.starts_with("    ") && !command.empty()) {
            expected += line.substr(4) + "\n";
        }
    }
    run_command();
    EXPECT_EQ(commands, 2u);
}

TEST(ReadmeRecipes, TzxlistListsTheTapeWithBothChecksumsPassing)
{
    recipe_dir dir;
    if (!dir.has("tzxlist"))
        GTEST_SKIP() << "tzxlist is not installed (Debian package fuse-emulator-utils): recipe not run";
    const run_result r = run_script(dir, "tzxlist");
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("Bytes: \"prog.tap  \" CODE  33975,"), std::string::npos) << r.out;
    EXPECT_EQ(count_of(r.out, "(PASS)"), 2u) << r.out;
    EXPECT_EQ(r.out.find("FAIL"), std::string::npos) << r.out;
}

TEST(ReadmeRecipes, Plus3DiskImageGivesTheSameBytesBack)
{
    recipe_dir dir;
    if (!dir.has("cpmcp") || !dir.has("dskform"))
        GTEST_SKIP() << "cpmcp or dskform is not installed (Debian packages cpmtools, libdsk-utils): recipe not run";
    const run_result r = run_script(dir, "plus3-disk");
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_NE(r.out.find("prog.gen"), std::string::npos) << r.out;
    const std::string sent = read_file(dir / "prog.p3");
    EXPECT_EQ(sent.substr(0, 8), "PLUS3DOS");
    EXPECT_EQ(read_file(dir / "back.p3"), sent);
    const run_result text = dir.run("srcunpack back.p3");
    EXPECT_EQ(text.status, 0) << text.err;
    EXPECT_NE(text.out.find("MESSAGE\tDEFM\t\"Hello ; from GENS source!\"\n"), std::string::npos) << text.out;
}

TEST(ReadmeRecipes, DiskImageInOneCommand)
{
    recipe_dir dir;
    if (!dir.has("cpmls"))
        GTEST_SKIP() << "cpmls is not installed (Debian package cpmtools): recipe not run";
    const run_result r = run_script(dir, "dsk");
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_EQ(r.out, "0:\nprog.gen\n");
    // the same image as the long way round, but for the creator field
    if (!dir.has("cpmcp") || !dir.has("dskform"))
        GTEST_SKIP() << "cpmcp or dskform is not installed (Debian packages cpmtools, libdsk-utils): not compared";
    std::string ours = read_file(dir / "disk.dsk");
    std::filesystem::remove(dir / "disk.dsk");
    ASSERT_EQ(run_script(dir, "plus3-disk").status, 0);
    std::string theirs = read_file(dir / "disk.dsk");
    ours.replace(0x22, 14, 14, '\0');
    theirs.replace(0x22, 14, 14, '\0');
    EXPECT_EQ(ours, theirs);
}

// The text as srcunpack prints the source straight from srcpack's tape.
std::string source_text(const recipe_dir& dir)
{
    EXPECT_EQ(dir.run("srcpack -z80 own.tap < prog.asm 2> /dev/null").status, 0);
    return dir.run("srcunpack own.tap 2> /dev/null").out;
}

TEST(ReadmeRecipes, TzxFromAnArchiveGivesTheSourceBack)
{
    recipe_dir dir;
    if (!dir.has("tapeconv"))
        GTEST_SKIP() << "tapeconv is not installed (Debian package fuse-emulator-utils): recipe not run";
    const run_result r = run_script(dir, "tzx-archive");
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "#1   Bytes            \"prog.tap  \"    251  GENS source\n");
    EXPECT_EQ(read_file(dir / "back.asm"), source_text(dir));
}

TEST(ReadmeRecipes, TapeWithALoaderGivesTheNamedSource)
{
    recipe_dir dir;
    if (!dir.has("zmakebas"))
        GTEST_SKIP() << "zmakebas is not installed (Debian package zmakebas): recipe not run";
    const run_result r = run_script(dir, "loader-tape");
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "#1   Program          \"loader    \"     26\n#2   Bytes            \"prog.tap  \"    251  GENS source\n");
    EXPECT_EQ(read_file(dir / "back.asm"), source_text(dir));
}

// tape2wav plays a tape of a loader, the source and another file in place of a cassette.
TEST(ReadmeRecipes, CassetteRecordingGivesTheSourceBack)
{
    recipe_dir dir;
    if (!dir.has("zmakebas") || !dir.has("tape2wav") || !dir.has("audio2tape"))
        GTEST_SKIP() << "zmakebas, tape2wav or audio2tape is not installed (Debian packages zmakebas, fuse-emulator-utils): "
                        "recipe not run";
    write_file(dir / "loader.bas", "10 CLEAR 32767\n20 LOAD \"\" CODE\n");
    ASSERT_EQ(dir.run("zmakebas -a 10 -n loader -o loader.tap loader.bas && srcpack -z80 prog.tap < prog.asm 2> /dev/null"
                      " && cat loader.tap prog.tap loader.tap > cassette.tap && tape2wav cassette.tap cassette.wav")
                  .status,
              0);
    const run_result r = run_script(dir, "cassette");
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("#2   Bytes            \"prog.tap  \"    251  GENS source\n"), std::string::npos) << r.out;
    EXPECT_EQ(read_file(dir / "back.asm"), source_text(dir));
}

// Fuse, headless, loads prog.tap through its ROM and saves gens.szx in place of the user.
TEST(ReadmeRecipes, SnapshotGivesTheSourceBack)
{
    recipe_dir dir;
    if (!dir.has("snapconv"))
        GTEST_SKIP() << "snapconv is not installed (Debian package fuse-emulator-utils): recipe not run";
    ASSERT_EQ(dir.run("srcpack -z80 prog.tap < prog.asm 2> /dev/null").status, 0);
    const run_result made = dir.run("bash " + quoted(fs::path(SOURCE_DIR) / "tests/support/fuse-snapshot.sh") + " prog.tap gens.szx");
    if (made.status == 77)
        GTEST_SKIP() << made.out << "recipe not run";
    ASSERT_EQ(made.status, 0) << made.out << made.err;
    const run_result r = run_script(dir, "snapshot");
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "#1   bank 2 0x84B7    17 lines    251 bytes   lines 1-17\n");
    EXPECT_EQ(read_file(dir / "back.asm"), source_text(dir));
}

TEST(ReadmeRecipes, DiskImageBackToText)
{
    recipe_dir dir;
    const run_result r = run_script(dir, "dsk-back");
    ASSERT_EQ(r.status, 0) << r.err;
    ASSERT_EQ(dir.run("srcpack -p3 prog.p3 < prog.asm 2> /dev/null").status, 0);
    const std::string length = std::to_string(read_file(dir / "prog.p3").size() - 128);
    EXPECT_EQ(r.out, "#1   0:PROG.GEN      " + std::string(6 - length.size(), ' ') + length + "  +3 DOS header, GENS source by content\n");
    EXPECT_EQ(read_file(dir / "back.asm"), source_text(dir));
}

TEST(ReadmeRecipes, TrdosDiskBothWays)
{
    recipe_dir dir;
    const run_result r = run_script(dir, "trd");
    ASSERT_EQ(r.status, 0) << r.err;
    ASSERT_EQ(dir.run("srcpack -hobeta prog.C < prog.asm 2> /dev/null").status, 0);
    // the Hobeta file's sectors are the disk file's: its length from the header
    const std::string hobeta = read_file(dir / "prog.C");
    const unsigned length = static_cast<unsigned char>(hobeta[11]) + 256u * static_cast<unsigned char>(hobeta[12]);
    char line[80];
    std::snprintf(line, sizeof line, "#1   \"prog    \" C    33975  %5u  %3u  GENS source by content\n", length,
                  (length + 255) / 256);
    EXPECT_EQ(r.out, line);
    EXPECT_EQ(read_file(dir / "back.asm"), source_text(dir));
}

TEST(ReadmeRecipes, TrdosArchiveThroughScl2trd)
{
    recipe_dir dir;
    if (!dir.has("scl2trd"))
        GTEST_SKIP() << "scl2trd is not installed (Debian package fuse-emulator-utils): recipe not run";
    const run_result r = run_script(dir, "scl");
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(dir.run("srcunpack -l fuse.trd").out, r.out);
    EXPECT_EQ(read_file(dir / "back.asm"), source_text(dir));
}

TEST(ReadmeRecipes, MakefileRuleBuildsTapesAndDropsFailedOnes)
{
    recipe_dir dir;
    if (!dir.has("make"))
        GTEST_SKIP() << "make is not installed (Debian package make): recipe not run";
    const std::string rule = recipe("makefile");
    ASSERT_NE(rule, "") << "README.md has no recipe makefile";
    write_file(dir / "Makefile", rule);

    const run_result made = dir.run("make prog.tap");
    ASSERT_EQ(made.status, 0) << made.out << made.err;
    const std::string tape = read_file(dir / "prog.tap");
    ASSERT_EQ(dir.run("srcpack -z80 prog.tap < prog.asm").status, 0);
    EXPECT_EQ(tape, read_file(dir / "prog.tap"));
    EXPECT_EQ(dir.run("make -q prog.tap").status, 0) << "an up-to-date tape is made again";

    // more empty lines than any container holds: srcpack exits with 1
    write_file(dir / "big.asm", std::string(30000, '\n'));
    EXPECT_NE(dir.run("make big.tap").status, 0);
    EXPECT_FALSE(fs::exists(dir / "big.tap")) << "a failed tape is left for make to take as up to date";
}

TEST(ReadmeRecipes, AllTheSourceOffAFolderOfTapes)
{
    recipe_dir dir;
    const run_result r = run_script(dir, "folder-of-tapes");
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "tapes/prog.tap\t1\tprog\tGENS source\n");
    EXPECT_EQ(r.err, "tapes/prog.tap #1 \"prog      \" -> sources/prog.asm\n");
    EXPECT_EQ(read_file(dir / "sources" / "prog.asm"), source_text(dir));
}

// Tapes in build/ named after their sources, quiet runs, and a failure for a
// warning; every source onto one tape too, each build replacing its own file.
TEST(ReadmeRecipes, MakefileWithOptionsNamesTapesAndFailsOnWarnings)
{
    recipe_dir dir;
    if (!dir.has("make"))
        GTEST_SKIP() << "make is not installed (Debian package make): recipe not run";
    const std::string rule = recipe("makefile-options");
    ASSERT_NE(rule, "") << "README.md has no recipe makefile-options";
    write_file(dir / "Makefile", rule);
    write_file(dir / "other.asm", "  RET\n");

    const run_result made = dir.run("make -j4 build/prog.tap build/prog.on-tape build/other.on-tape");
    ASSERT_EQ(made.status, 0) << made.out << made.err;
    EXPECT_EQ(made.err, "") << "a quiet run prints nothing but warnings";
    ASSERT_EQ(dir.run("srcpack -n prog -z80 alone.tap < prog.asm 2> /dev/null").status, 0);
    EXPECT_EQ(read_file(dir / "build/prog.tap"), read_file(dir / "alone.tap"));
    EXPECT_EQ(dir.run("srcunpack build/game.tap other").out, "\tRET\n");
    ASSERT_EQ(dir.run("touch prog.asm && make build/prog.on-tape").status, 0);
    EXPECT_EQ(dir.run("srcunpack -l build/game.tap | wc -l").out, "2\n") << "a second build left a second copy";

    // a line that is cut: the tape is not made, nor is the shared one changed
    write_file(dir / "long.asm", "  LD HL," + std::string(100, 'x') + "\n");
    const std::string game = read_file(dir / "build/game.tap");
    const run_result failed = dir.run("make -k build/long.tap build/long.on-tape");
    EXPECT_NE(failed.status, 0);
    EXPECT_EQ(count_of(failed.err, "\a warning : line 1 is longer than 79 bytes and is cut\n"), 2u) << failed.err;
    EXPECT_FALSE(fs::exists(dir / "build/long.tap")) << "a failed tape is left for make to take as up to date";
    EXPECT_FALSE(fs::exists(dir / "build/long.on-tape"));
    EXPECT_EQ(read_file(dir / "build/game.tap"), game);
}

}  // namespace
