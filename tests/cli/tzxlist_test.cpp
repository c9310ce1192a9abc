// A TAP file from srcpack is a valid tape for the emulator's own tools.
#include "scratch.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Packs four texts, from an empty one to 3000 lines, and has tzxlist judge the checksums of each
// tape.
TEST(Tzxlist, ListsSrcpackTapesWithBothChecksumsPassing)
{
    scratch_dir dir;
    if (run_in(dir, "command -v tzxlist").status != 0)
        GTEST_SKIP() << "tzxlist is not installed (Debian package fuse-emulator-utils): TAP files not checked against it";
    std::string many;
    // The remainder keeps the displacement in 0 to 127, the positive half of IX+d's signed byte:
    // L130 gets IX+2.
    for (int i = 0; i < 3000; ++i)
        many += "L" + std::to_string(i) + "  LD A,(IX+" + std::to_string(i % 128) + ") ; load\n";
    const std::string inputs[] = {"", "A\n", read_file(std::string(EXAMPLES) + "/hello.asm"), many};
    for (const std::string& input : inputs) {
        SCOPED_TRACE(input.substr(0, 40));
        ASSERT_EQ(run_in(dir, srcpack_command() + " -z80 out.tap", input).status, 0);
        const run_result listing = run_in(dir, "tzxlist out.tap");
        EXPECT_EQ(listing.status, 0) << listing.err;
        // One pass for the header block and one for the data block, so even the empty text must
        // give two.
        EXPECT_EQ(count_of(listing.out, "(PASS)"), 2u) << listing.out;
        EXPECT_EQ(count_of(listing.out, "FAIL"), 0u) << listing.out;
    }
}

}  // namespace
