// The ZIP package of a Windows cross-build (WINDOWS_BUILD_DIR names its build
// folder): one folder holding both programs and the texts, with CR LF line ends.
#include "scratch.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <set>
#include <string>
#include <tuple>

namespace {

namespace fs = std::filesystem;

// The text with each LF preceded by a CR, and no other CR.
bool has_crlf_line_ends(const std::string& text, std::string& as_lf)
{
    // Cleared first because the test passes the same string to call after call.
    as_lf.clear();
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\r') {
            // A CR passes only right before an LF and is then dropped, so "a\r\nb" leaves "a\nb"
            // in as_lf. "a\r\r\n" fails at its first CR, and a CR that ends the text fails too.
            if (i + 1 == text.size() || text[i + 1] != '\n')
                return false;
            continue;
        }
        // An LF at the very start has no CR before it. On failure as_lf keeps just the part read
        // so far.
        if (text[i] == '\n' && (i == 0 || text[i - 1] != '\r'))
            return false;
        as_lf += text[i];
    }
    // Empty text passes too, so a caller must also check the content.
    return true;
}

TEST(WindowsPackage, ZipHoldsTheProgramsAndTheTextsWithCrLf)
{
    const char* build = std::getenv("WINDOWS_BUILD_DIR");
    if (build == nullptr || *build == '\0')
        GTEST_SKIP() << "a case of the Windows build: tests/run-windows runs it (WINDOWS_BUILD_DIR names no Windows cross-build)";
    scratch_dir dir;
    // -B puts the package in the scratch folder, which goes into the search path below as "out".
    const run_result made = run_in(dir, quoted(CPACK_PROGRAM) + " -G ZIP --config " + quoted(fs::path(build) / "CPackConfig.cmake")
                                            + " -B " + quoted(dir / "out"));
    ASSERT_EQ(made.status, 0) << made.out << made.err;
    // Both the archive's stem and the one folder inside it.
    const std::string name = std::string("srcpack-") + PROJECT_VERSION + "-win64";
    const fs::path zip = dir / "out" / (name + ".zip");
    ASSERT_TRUE(fs::exists(zip)) << made.out;
    // Unpacked into a new folder, so that the listing below holds nothing but the archive's files.
    // CMake's own tar reads ZIP, so no unzip program is needed.
    ASSERT_EQ(run_in(dir, "mkdir root && cd root && " + quoted(CMAKE_PROGRAM) + " -E tar xf " + quoted(zip)).status, 0);

    // A set, since directory order is unspecified; comparing whole sets catches an extra file as
    // well as a missing one.
    std::set<std::string> files;
    for (const fs::directory_entry& e : fs::recursive_directory_iterator(dir / "root"))
        if (!e.is_directory())
            files.insert(fs::relative(e.path(), dir / "root").string());
    const std::set<std::string> expected = {name + "/srcpack.exe", name + "/srcunpack.exe", name + "/README.txt",
                                            name + "/guide.txt", name + "/LICENSE.txt", name + "/srcpack.txt", name + "/srcunpack.txt"};
    EXPECT_EQ(files, expected);

    const fs::path folder = dir / "root" / name;
    std::string as_lf;
    // the README opens with the Windows user's own start: install, cmd, PowerShell
    std::string start = read_file(fs::path(SOURCE_DIR) / "doc/windows-start.txt");
    // Searches from the start after each replacement, which ends only because the version does not
    // itself contain the placeholder.
    for (std::size_t at; (at = start.find("@PROJECT_VERSION@")) != std::string::npos;)
        start.replace(at, std::strlen("@PROJECT_VERSION@"), PROJECT_VERSION);
    EXPECT_NE(start.find("srcpack-" + std::string(PROJECT_VERSION) + "-win64"), std::string::npos);
    EXPECT_NE(start.find("cmd /c \"srcunpack prog.tap > back.asm\""), std::string::npos);
    // The first element spells out std::tuple, from which the list's type is deduced. An empty
    // opening means that the text must equal its source alone.
    for (const auto& [txt, source, opening] :
         {std::tuple{"README.txt", "README.md", start}, {"guide.txt", "doc/guide.md", std::string()},
          {"LICENSE.txt", "LICENSE", std::string()}}) {
        SCOPED_TRACE(txt);
        EXPECT_TRUE(has_crlf_line_ends(read_file(folder / txt), as_lf));
        // Compared inside EXPECT_TRUE so that a mismatch does not print two whole documents. It
        // needs as_lf from the call just above.
        EXPECT_TRUE(as_lf == opening + read_file(fs::path(SOURCE_DIR) / source)) << txt << " is not " << source << " with CR LF";
    }
    for (const char* page : {"srcpack", "srcunpack"}) {
        SCOPED_TRACE(page);
        const std::string text = read_file(folder / (std::string(page) + ".txt"));
        EXPECT_TRUE(has_crlf_line_ends(text, as_lf));
        // Searched in as_lf, as the packed text has a CR before each LF and "\nSYNOPSIS\n" would
        // not match there.
        EXPECT_NE(as_lf.find("\nSYNOPSIS\n"), std::string::npos) << as_lf;
        EXPECT_NE(as_lf.find("\nDIAGNOSTICS\n"), std::string::npos);
        EXPECT_EQ(as_lf.find_first_of("\b\x1b\t"), std::string::npos) << "overstrikes, escapes or TABs left in";
    }
    EXPECT_NE(read_file(folder / "srcpack.txt").find("srcpack -[p3|z80|xzx] file"), std::string::npos);

    // the packed programs run by themselves: no DLL is needed beside them
    if (run_in(dir, "command -v wine").status != 0)
        GTEST_SKIP() << "wine is not installed (Debian packages wine, wine64): the packed programs not run";
    const char* wine = std::getenv("WINE_CMD");  // how tests/run-windows runs wine
    // Left unquoted in the command below, so WINE_CMD may hold arguments as well.
    const std::string run = wine != nullptr && *wine != '\0' ? wine : "wine";
    // This writes t.tap into the unpacked folder, so it must come after the listing. Both programs
    // share one standard output, so anything srcpack printed there would fail the comparison.
    const run_result round = run_in(dir, "cd " + quoted(folder) + " && " + run + " ./srcpack.exe -z80 t.tap && " + run + " ./srcunpack.exe t.tap",
                                    "LOOP  LD A,1 ; x\n");
    EXPECT_EQ(round.status, 0) << round.err;
    // The runs of spaces come back as single TABs and the comment "; x" is gone, leaving the TAB
    // before it.
    EXPECT_EQ(round.out, "LOOP\tLD\tA,1\t\n");
}

}  // namespace
