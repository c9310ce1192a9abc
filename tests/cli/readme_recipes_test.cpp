// The recipes of the README and the user's guide, run as written there, so
// that they cannot rot.
#include "scratch.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

const fs::path readme_path = fs::path(SOURCE_DIR) / "README.md";
const fs::path guide_path = fs::path(SOURCE_DIR) / "doc/guide.md";

// Where the recipes are: a reader copies them from either.
std::vector<std::string> documents() { return {read_file(readme_path), read_file(guide_path)}; }

const std::string recipe_marker = "<!-- recipe: ";

// The fenced code block that follows "<!-- recipe: name -->" in the README or the guide.
std::string recipe(const std::string& name)
{
    for (const std::string& text : documents()) {
        const std::size_t marker = text.find(recipe_marker + name + " -->\n");
        if (marker == std::string::npos)
            continue;
        const std::size_t fence = text.find("```", marker);
        const std::size_t begin = text.find('\n', fence) + 1;
        return text.substr(begin, text.find("\n```", begin) + 1 - begin);
    }
    return {};
}

// A folder holding the example as prog.asm, and the source tree's tests/ for
// the scripts a recipe runs from there, where the built programs are on PATH.
struct recipe_dir : scratch_dir {
    recipe_dir()
    {
        write_file(*this / "prog.asm", read_file(fs::path(EXAMPLES) / "hello.asm"));
        fs::create_directory_symlink(fs::path(SOURCE_DIR) / "tests", *this / "tests");
    }
    run_result run(const std::string& command, std::string_view input = {}) const
    {
        return run_in(*this, "PATH=" + quoted(programs_dir(*this)) + ":\"$PATH\"; " + command, input);
    }
    bool has(const char* tool) const { return run("command -v " + std::string(tool)).status == 0; }
};

run_result run_script(const recipe_dir& dir, const std::string& name)
{
    const std::string script = recipe(name);
    EXPECT_NE(script, "") << "neither README.md nor the guide has a recipe " << name;
    write_file(dir / (name + ".sh"), script);
    return dir.run("sh -e " + name + ".sh");
}

// Every recipe of the README and the guide, each once: the suite runs the
// recipes of this list, so that a recipe added without its test, or two of
// one name, fail here.
TEST(ReadmeRecipes, EachRecipeIsRunByATestOfItsOwn)
{
    const std::multiset<std::string> run = {"tzxlist", "plus3-disk", "dsk", "tzx-archive", "loader-tape", "cassette",
                                            "snapshot", "dsk-back", "trd", "scl", "makefile", "folder-of-tapes",
                                            "makefile-options", "wav"};
    std::multiset<std::string> found;
    for (const std::string& text : documents())
        for (std::size_t at = text.find(recipe_marker); at != std::string::npos; at = text.find(recipe_marker, at + 1)) {
            const std::size_t begin = at + recipe_marker.size();
            found.insert(text.substr(begin, text.find(" -->", begin) - begin));
        }
    EXPECT_EQ(found, run);
}

// The lines of every recipe, without the blanks around them.
std::set<std::string> recipe_lines()
{
    std::set<std::string> lines;
    for (const std::string& text : documents())
        for (std::size_t at = text.find(recipe_marker); at != std::string::npos; at = text.find(recipe_marker, at + 1)) {
            const std::size_t begin = at + recipe_marker.size();
            std::istringstream block(recipe(text.substr(begin, text.find(" -->", begin) - begin)));
            for (std::string line; std::getline(block, line);) {
                line.erase(0, line.find_first_not_of(" \t"));
                line.erase(line.find_last_not_of(" \t") + 1);
                lines.insert(line);
            }
        }
    return lines;
}

// The README's table of jobs gives commands taken from the recipes, so that
// each one it shows is run as written too.
TEST(ReadmeRecipes, EveryCommandOfTheTableOfJobsIsALineOfARecipe)
{
    const std::string readme = read_file(readme_path);
    const std::size_t begin = readme.find("## Common jobs\n");
    ASSERT_NE(begin, std::string::npos) << "README.md has no table of jobs";
    const std::string section = readme.substr(begin, readme.find("\n## ", begin + 1) - begin);
    const std::set<std::string> lines = recipe_lines();
    std::size_t commands = 0;
    std::istringstream rows(section);
    for (std::string row; std::getline(rows, row);) {
        if (!row.starts_with("| ") || row.starts_with("| to |"))
            continue;
        const std::string run = row.substr(row.find(" | ") + 3);  // the second column
        for (std::size_t open = run.find('`'); open != std::string::npos; open = run.find('`', open + 1)) {
            const std::size_t close = run.find('`', open + 1);
            ASSERT_NE(close, std::string::npos) << row;
            const std::string command = run.substr(open + 1, close - open - 1);
            EXPECT_TRUE(lines.contains(command)) << "no recipe runs " << command;
            ++commands;
            open = close;
        }
    }
    EXPECT_GE(commands, 10u);
}

// The guide's round trip: each "$ " line of its example is run with the
// programs under test on PATH for build/, and prints the lines below it.
TEST(ReadmeRecipes, RoundTripPrintsWhatTheGuideShows)
{
    const std::string guide = read_file(guide_path);
    const std::size_t begin = guide.find("## A round trip\n");
    ASSERT_NE(begin, std::string::npos) << "the guide has no round trip";
    const std::string section = guide.substr(begin, guide.find("\n## ", begin + 1) - begin);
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

// tape2wav plays a tape of a loader, the source and the loader again in place of a cassette.
TEST(ReadmeRecipes, CassetteRecordingGivesTheSourceBack)
{
    recipe_dir dir;
    if (!dir.has("zmakebas") || !dir.has("tape2wav"))
        GTEST_SKIP() << "zmakebas or tape2wav is not installed (Debian packages zmakebas, fuse-emulator-utils): "
                        "recipe not run";
    const run_result r = run_script(dir, "cassette");
    ASSERT_EQ(r.status, 0) << r.err;
    // every block of the recording, the first and the last too, each where it starts
    EXPECT_EQ(r.out, "#1   Program          \"loader    \"     26  0:00\n"
                     "#2   Bytes            \"prog.tap  \"    251  0:09  GENS source\n"
                     "#3   Program          \"loader    \"     26  0:19\n");
    EXPECT_EQ(read_file(dir / "back.asm"), source_text(dir));
}

// Fuse, headless, plays prog.wav to its ROM's loader, as a phone plays it to a Spectrum.
TEST(ReadmeRecipes, WavLoadsIntoTheSpectrum)
{
    recipe_dir dir;
    const run_result r = run_script(dir, "wav");
    if (r.status == 77)  // the script's word for a missing tool, which it names
        GTEST_SKIP() << r.out << "recipe not run";
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_EQ(r.out, "#1   bank 2 0x84B7    17 lines    251 bytes   lines 1-17\n");
    EXPECT_EQ(read_file(dir / "back.asm"), source_text(dir));
}

// Fuse, headless, loads prog.tap through its ROM and saves gens.szx in place of the user.
TEST(ReadmeRecipes, SnapshotGivesTheSourceBack)
{
    recipe_dir dir;
    if (!dir.has("snapconv"))
        GTEST_SKIP() << "snapconv is not installed (Debian package fuse-emulator-utils): recipe not run";
    const run_result r = run_script(dir, "snapshot");
    if (r.status == 77)  // the script's word for a missing tool, which it names
        GTEST_SKIP() << r.out << "recipe not run";
    ASSERT_EQ(r.status, 0) << r.out << r.err;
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
    ASSERT_NE(rule, "") << "the guide has no recipe makefile";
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
    // joined by the system's separator
    EXPECT_EQ(r.err, std::string("tapes/prog.tap #1 \"prog      \" -> sources") + (testing_foreign_build() ? "\\" : "/")
                         + "prog.asm\n");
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
    ASSERT_NE(rule, "") << "the guide has no recipe makefile-options";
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
