// Another system's build (SRCPACK_CMD, SRCUNPACK_CMD: a Windows build under
// wine) given the same inputs as the build made here: the same files, the same
// bytes on standard output and standard error, the same exit status.
#include "scratch.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

namespace {

namespace fs = std::filesystem;

struct same_input {
    const char* what;
    std::string args;   // after the program
    std::string input;  // standard input
};

// Runs the command in a new folder holding the input file as in, and returns
// what it printed and what it left.
struct outcome {
    run_result run;
    std::string file;   // out
    std::string image;  // in, as the run left it
    std::size_t files;  // in the folder afterwards: no temporary file is left
};

outcome run_with(const std::string& program, const same_input& c, const std::string& in_file = {})
{
    scratch_dir dir;
    if (!in_file.empty())
        write_file(dir / "in", in_file);
    const run_result r = run_in(dir, program + " " + c.args, c.input);
    std::size_t files = 0;
    for (const fs::directory_entry& e : fs::directory_iterator(dir.path()))
        files += e.path().filename().string().starts_with(".") ? 0 : 1;
    return {r, fs::exists(dir / "out") ? read_file(dir / "out") : "(none)", read_file(dir / "in"), files};
}

void expect_same(const outcome& here, const outcome& foreign)
{
    EXPECT_EQ(foreign.run.status, here.run.status);
    EXPECT_EQ(foreign.run.out, here.run.out) << "standard output: " << hex(foreign.run.out);
    EXPECT_EQ(foreign.run.err, here.run.err);
    EXPECT_TRUE(foreign.file == here.file) << "out differs: " << hex(foreign.file.substr(0, 200));
    EXPECT_EQ(foreign.files, here.files) << "files left in the folder";
}

TEST(SameBytes, SrcpackWritesWhatThisSystemsBuildWrites)
{
    if (!testing_foreign_build())
        GTEST_SKIP() << "a case of the Windows build: tests/run-windows runs it under wine (SRCPACK_CMD and SRCUNPACK_CMD name no other build)";
    const std::string example = read_file(fs::path(EXAMPLES) / "hello.asm");
    const same_input cases[] = {
        {"the example to a TAP file", "-z80 out", example},
        {"the example to an XZX file", "-xzx out", example},
        {"the example to a +3 DOS file", "-p3 out", example},
        {"CR LF line ends", "-z80 out", "LOOP  LD A,1 ; x\r\n  RET\r\n"},
        // Windows' text mode would end the input at the first 0x1A
        {"0x1A bytes", "-p3 out", "A\x1A" "B\n\x1A\n  DEFB 26\n"},
        {"every byte value", "-xzx out", [] {
             std::string all;
             for (int b = 0; b < 256; ++b)
                 all += static_cast<char>(b);
             return all + "\n";
         }()},
        {"lines cut, with warnings", "-z80 out", repeated(3, std::string(200, 'x') + "\n")},
        {"a full container, with its warning and status", "-xzx out", repeated(21846, "\n")},
        {"the example into a new disk image", "-dsk out 3:PROG.GEN", example},
        {"a bad name for a disk file, no image made", "-dsk out PROG.GEN.X", example},
        {"usage", "", ""},
        {"an unknown option", "-tap out", "NOP\n"},
    };
    for (const same_input& c : cases) {
        SCOPED_TRACE(c.what);
        expect_same(run_with(SRCPACK, c), run_with(srcpack_command(), c));
    }
}

// A disk image written by this system's build, then changed by both.
TEST(SameBytes, DiskImagesChangeAsOnThisSystem)
{
    if (!testing_foreign_build())
        GTEST_SKIP() << "a case of the Windows build: tests/run-windows runs it under wine (SRCPACK_CMD and SRCUNPACK_CMD name no other build)";
    scratch_dir made;
    ASSERT_EQ(run_in(made, std::string(SRCPACK) + " -dsk d.dsk FIRST.GEN", "  NOP\n").status, 0);
    const std::string image = read_file(made / "d.dsk");
    const same_input cases[] = {
        {"a file added", "-dsk in 2:SECOND.GEN", "  RET\n"},
        {"a file replaced", "-dsk in FIRST.GEN", "  LD A,1\n"},
    };
    for (const same_input& c : cases) {
        SCOPED_TRACE(c.what);
        const outcome here = run_with(SRCPACK, c, image), foreign = run_with(srcpack_command(), c, image);
        expect_same(here, foreign);
        EXPECT_TRUE(here.image == foreign.image) << "the changed image differs";
        EXPECT_NE(here.image, image);
    }
    const same_input list = {"the image listed", "-l in", ""};
    expect_same(run_with(SRCUNPACK, list, image), run_with(srcunpack_command(), list, image));
}

TEST(SameBytes, SrcunpackPrintsWhatThisSystemsBuildPrints)
{
    if (!testing_foreign_build())
        GTEST_SKIP() << "a case of the Windows build: tests/run-windows runs it under wine (SRCPACK_CMD and SRCUNPACK_CMD name no other build)";
    const same_input read_in = {"", "in", ""};
    for (const char* name : {"hello.tap", "hello.xzx", "hello.p3", "hello.pzx", "refused-ids.tzx"}) {
        SCOPED_TRACE(name);
        const std::string file = read_file(fs::path(FIXTURES) / name);
        expect_same(run_with(SRCUNPACK, read_in, file), run_with(srcunpack_command(), read_in, file));
        // cut short: the premature-end message after part of the text
        const std::string cut = file.substr(0, file.size() - 10);
        expect_same(run_with(SRCUNPACK, read_in, cut), run_with(srcunpack_command(), read_in, cut));
    }
}

}  // namespace
