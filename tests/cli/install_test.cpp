// What a user gets from `cmake --install` and from the Debian package.
#include "scratch.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <sstream>
#include <string>

namespace {

namespace fs = std::filesystem;

// Installs, packages and rebuilds the programs in scratch folders, checks the installed and the
// packaged files against one shared set, and runs the programs from where they landed. The paths
// in the set are relative to the install prefix, so each comparison first adds or strips its own
// leading folders. One helper does the running for the installed tree, the unpacked Debian package
// and a build made without GoogleTest. Tools that may be absent are looked for first, and the
// checks that need them are left out.
const std::set<std::string> installed_files = {
    "bin/srcpack",
    "bin/srcunpack",
    "share/doc/srcpack/LICENSE",
    "share/doc/srcpack/README.md",
    "share/doc/srcpack/changelog.gz",
    "share/doc/srcpack/copyright",
    "share/doc/srcpack/guide.md",
    "share/man/man1/srcpack.1.gz",
    "share/man/man1/srcunpack.1.gz",
};

std::set<std::string> files_under(const fs::path& root)
{
    std::set<std::string> files;
    for (const fs::directory_entry& e : fs::recursive_directory_iterator(root))
        if (!e.is_directory())
            files.insert(fs::relative(e.path(), root).string());
    return files;
}

// The programs load nothing but the C library: the C++ runtime (an owner with
// a destructor that may unwind, a std::string) would cost every run its start-up.
TEST(Install, ProgramsNeedOnlyTheCLibrary)
{
    if (SANITIZED_BUILD)
        GTEST_SKIP() << "the sanitizer build loads the sanitizers' libraries too";
    scratch_dir dir;
    if (run_in(dir, "command -v readelf").status != 0)
        GTEST_SKIP() << "readelf is not installed (Debian package binutils)";
    for (const char* program : {SRCPACK, SRCUNPACK}) {
        SCOPED_TRACE(program);
        // readelf prints a needed library as [libc.so.6]; the two sed edits cut up to the opening
        // bracket and from the closing one. A second library would add a line and a static program
        // would leave nothing, and both fail the comparison.
        const run_result needed = run_in(dir, std::string("readelf -d ") + program + " | grep NEEDED | sed 's/.*\\[//; s/\\]//'");
        EXPECT_EQ(needed.out, "libc.so.6\n");
    }
}

// The installed programs, run by name from their bin folder: a round trip
// through a tape image, and srcpack's usage line.
void expect_programs_run(const scratch_dir& dir, const fs::path& bin)
{
    // The bin folder goes first so that its programs win over others of the same name.
    const std::string path = "PATH=" + quoted(bin) + ":\"$PATH\"; ";
    const run_result unpacked =
        run_in(dir, path + "srcpack -z80 prog.tap 2> /dev/null && srcunpack prog.tap", "START  LD A,2 ; upper screen\n");
    EXPECT_EQ(unpacked.status, 0) << unpacked.err;
    // The comment is dropped, tabs part the fields, and the tab after the operand stays.
    EXPECT_EQ(unpacked.out, "START\tLD\tA,2\t\n");
    const run_result usage = run_in(dir, path + "srcpack");
    EXPECT_NE(usage.err.find("Usage: srcpack -[p3|z80|xzx] file\n"), std::string::npos) << usage.err;
}

TEST(Install, PutsProgramsManPagesAndDocsUnderThePrefix)
{
    for (const bool with_destdir : {false, true}) {
        SCOPED_TRACE(with_destdir ? "DESTDIR and the prefix /opt/srcpack" : "a prefix");
        scratch_dir dir;
        const fs::path root = dir / (with_destdir ? "stage" : "usr");
        const fs::path prefix = with_destdir ? root / "opt/srcpack" : root;
        const std::string install = quoted(CMAKE_PROGRAM) + " --install " + quoted(BUILD_DIR);
        // CMake puts DESTDIR in front of the prefix, so /opt/srcpack lands in stage/opt/srcpack
        // and the real /opt is not touched.
        const run_result r = run_in(dir, with_destdir ? "DESTDIR=" + quoted(root) + " " + install + " --prefix /opt/srcpack"
                                                      : install + " --prefix " + quoted(prefix));
        ASSERT_EQ(r.status, 0) << r.out << r.err;
        std::set<std::string> expected;
        // Paths are taken from root, not from the prefix, so that files put outside the prefix
        // show up too: bin/srcpack is expected as opt/srcpack/bin/srcpack under DESTDIR, and
        // unchanged otherwise.
        for (const std::string& f : installed_files)
            expected.insert(fs::relative(prefix / f, root).string());
        EXPECT_EQ(files_under(root), expected);
        EXPECT_EQ(read_file(prefix / "share/doc/srcpack/README.md"), read_file(fs::path(SOURCE_DIR) / "README.md"));
        EXPECT_EQ(read_file(prefix / "share/doc/srcpack/guide.md"), read_file(fs::path(SOURCE_DIR) / "doc/guide.md"));
        expect_programs_run(dir, prefix / "bin");
        // A plain if, since GTEST_SKIP would return and leave out the loop's second pass.
        if (run_in(dir, "command -v man").status == 0) {
            // -M replaces the search path, so a page installed on the system can't answer; -w
            // prints the page's path instead of its text.
            const run_result man = run_in(dir, "man -M " + quoted(prefix / "share/man") + " -w srcpack");
            EXPECT_EQ(man.out, (prefix / "share/man/man1/srcpack.1.gz").string() + "\n") << man.err;
        }
    }
}

TEST(Package, DebianPackageHoldsTheInstalledFilesAndRuns)
{
    scratch_dir dir;
    if (run_in(dir, "command -v dpkg-deb").status != 0)
        GTEST_SKIP() << "dpkg-deb is not installed (Debian package dpkg): the Debian package not built";
    const run_result made = run_in(dir, quoted(CPACK_PROGRAM) + " -G DEB --config " + quoted(fs::path(BUILD_DIR) / "CPackConfig.cmake")
                                            + " -B " + quoted(dir / "out"));
    ASSERT_EQ(made.status, 0) << made.out << made.err;
    fs::path deb;
    for (const fs::directory_entry& e : fs::directory_iterator(dir / "out"))
        if (e.path().extension() == ".deb")
            deb = e.path();
    ASSERT_FALSE(deb.empty()) << made.out;

    const run_result fields = run_in(dir, "dpkg-deb -f " + quoted(deb) + " Package Version");
    EXPECT_EQ(fields.out, std::string("Package: srcpack\nVersion: ") + PROJECT_VERSION + "\n");

    // dpkg-deb -c lists "mode owner size date time ./path" for every entry
    const run_result listing = run_in(dir, "dpkg-deb -c " + quoted(deb));
    ASSERT_EQ(listing.status, 0) << listing.err;
    std::set<std::string> listed;
    std::istringstream lines(listing.out);
    // Directories start with d and are passed over. Other entries keep what follows ./usr/ (6
    // characters): ./usr/bin/srcpack gives bin/srcpack. For a file outside ./usr/, npos + 6 wraps
    // to 5, and the odd string left over fails the comparison.
    for (std::string line; std::getline(lines, line);)
        if (!line.empty() && line[0] != 'd')
            listed.insert(line.substr(line.find("./usr/") + 6));
    EXPECT_EQ(listed, installed_files) << listing.out;

    ASSERT_EQ(run_in(dir, "dpkg-deb -x " + quoted(deb) + " root").status, 0);
    expect_programs_run(dir, dir / "root/usr/bin");

    // This skip comes last, so the contents and the programs have been checked by then.
    if (run_in(dir, "command -v lintian").status != 0)
        GTEST_SKIP() << "lintian is not installed (Debian package lintian): the package not checked against it";
    const run_result lint = run_in(dir, "lintian --fail-on error,warning " + quoted(deb));
    EXPECT_EQ(lint.status, 0) << lint.out << lint.err;
    EXPECT_EQ(lint.out, "") << lint.out;
}

// The programs need only a compiler and CMake: where GoogleTest is missing,
// configuring says so in one line and the programs build all the same.
TEST(Build, ProgramsBuildWithoutGoogleTest)
{
    scratch_dir dir;
    // The variable makes find_package treat GTest as absent even where it is installed.
    const run_result configured = run_in(dir, quoted(CMAKE_PROGRAM) + " -S " + quoted(SOURCE_DIR)
                                                  + " -B build -DCMAKE_DISABLE_FIND_PACKAGE_GTest=ON");
    ASSERT_EQ(configured.status, 0) << configured.out << configured.err;
    EXPECT_NE(configured.out.find("-- Tests skipped: GoogleTest not found (Debian package libgtest-dev)\n"), std::string::npos)
        << configured.out;
    const run_result built = run_in(dir, quoted(CMAKE_PROGRAM) + " --build build -j 4");
    ASSERT_EQ(built.status, 0) << built.out << built.err;
    expect_programs_run(dir, dir / "build");
}

}  // namespace
