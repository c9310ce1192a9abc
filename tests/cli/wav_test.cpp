// srcpack -wav: the TAP file's blocks as sound. Its length is pinned from the
// TAP file that -z80 writes of the same text, and the ROM's own loader, in the
// Fuse emulator with the tape traps off, loads it to the byte
// (tests/support/fuse-load-wav.sh).
#include "scratch.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <string>

namespace {

const std::string srcpack = srcpack_command();
const std::string srcunpack = srcunpack_command();
const std::string fuse_load_wav = "bash " + quoted(std::filesystem::path(SOURCE_DIR) / "tests/support/fuse-load-wav.sh");

// The T-states of a block as the ROM saves it: pilot, sync, two pulses a bit,
// and the 1 ms that ends the last one.
std::uint64_t t_states_of_block(const std::string& block)
{
    std::uint64_t t = (static_cast<unsigned char>(block[0]) < 0x80 ? 8063 : 3223) * 2168ull + 667 + 735 + 3500;
    for (const char c : block)
        for (int bit = 0; bit < 8; ++bit)
            t += (static_cast<unsigned char>(c) >> bit & 1) != 0 ? 2 * 1710 : 2 * 855;
    return t;
}

// The samples of a TAP file's two blocks: half a second before them, a second
// after each, and the pulses, none of whose time is lost to rounding.
std::uint64_t samples_of_tap(const std::string& tap)
{
    const std::string header = tap.substr(2, 19);
    const std::string data = tap.substr(23);
    return 22050 + 2 * 44100 + (t_states_of_block(header) + t_states_of_block(data)) * 44100 / 3500000;
}

struct wav_case {
    const char* what;
    std::string options;
    std::string text;
};

std::string many_lines(int lines)
{
    std::string text;
    for (int n = 1; n <= lines; ++n)
        text += "L" + std::to_string(n) + "  LD A,(IX+" + std::to_string(n % 100) + ")  ; step " + std::to_string(n) + "\n";
    return text;
}

TEST(Wav, TheSoundOfTheTapFileOfTheSameText)
{
    const std::string example = read_file(std::filesystem::path(EXAMPLES) / "hello.asm");
    const wav_case cases[] = {
        {"the bundled example, the tape named after FILE", "", example},
        {"-n and -c", "-c -n HELLO ", example},
        {"no text", "", ""},
    };
    for (const wav_case& c : cases) {
        SCOPED_TRACE(c.what);
        scratch_dir dir;
        const run_result tap_run = run_in(dir, srcpack + " " + c.options + "-z80 prog.wav && mv prog.wav prog.tap", c.text);
        ASSERT_EQ(tap_run.status, 0) << tap_run.err;
        const std::string tap = read_file(dir / "prog.tap");
        const run_result r = run_in(dir, srcpack + " " + c.options + "-wav prog.wav", c.text);
        EXPECT_EQ(r.status, 0);
        std::string err = tap_run.err;
        err.replace(err.find("Writing to Z80\n"), 15, "Writing to WAV\n");
        EXPECT_EQ(r.err, err);
        const std::string wav = read_file(dir / "prog.wav");
        const std::uint64_t samples = samples_of_tap(tap);
        ASSERT_EQ(wav.size(), 44 + samples);
        EXPECT_EQ(load_u32(wav, 4), 36 + samples);
        EXPECT_EQ(load_u32(wav, 40), samples);
        EXPECT_EQ(hex(wav.substr(0, 40)), hex(bytes_of("52 49 46 46") + wav.substr(4, 4)
                                              + bytes_of("57 41 56 45 66 6D 74 20 10 00 00 00 01 00 01 00 44 AC 00 00"
                                                         " 44 AC 00 00 01 00 08 00 64 61 74 61")));
    }
}

TEST(Wav, TheRomsLoaderLoadsItInFuse)
{
    if (testing_foreign_build())
        GTEST_SKIP() << "the emulator runs on this system";
    {
        scratch_dir dir;
        if (run_in(dir, "command -v snapdump").status != 0)
            GTEST_SKIP() << "snapdump is not installed (Debian package fuse-emulator-utils)";
    }
    const wav_case cases[] = {
        {"the bundled example", "-n HELLO ", read_file(std::filesystem::path(EXAMPLES) / "hello.asm")},
        {"600 lines, comments kept", "-c ", many_lines(600)},
    };
    for (const wav_case& c : cases) {
        SCOPED_TRACE(c.what);
        scratch_dir dir;
        ASSERT_EQ(run_in(dir, srcpack + " -q " + c.options + "-z80 prog.wav && mv prog.wav prog.tap", c.text).status, 0);
        ASSERT_EQ(run_in(dir, srcpack + " -q " + c.options + "-wav prog.wav", c.text).status, 0);
        const run_result loaded = run_in(dir, fuse_load_wav + " prog.wav fuse.szx");
        if (loaded.status == 77)
            GTEST_SKIP() << loaded.out;
        ASSERT_EQ(loaded.status, 0) << loaded.out << loaded.err;
        ASSERT_EQ(run_in(dir, "snapdump -m fuse.szx >/dev/null").status, 0);
        // the header block's 17 bytes at 0xF000, the data block's at 0x84B7;
        // from 0x8000 the 48K's memory is bank 2, then bank 0
        const std::string tap = read_file(dir / "prog.tap");
        const std::string memory = read_file(dir / "fuse_ram_page_2.bin") + read_file(dir / "fuse_ram_page_0.bin");
        const std::size_t records = tap.size() - 25;
        ASSERT_EQ(memory.size(), 0x8000u);
        EXPECT_EQ(hex(memory.substr(0x7000, 17)), hex(tap.substr(3, 17)));
        EXPECT_EQ(memory.substr(0x4B7, records), tap.substr(24, records));
        const run_result printed = run_in(dir, srcunpack + " fuse.szx 2>/dev/null");
        EXPECT_EQ(printed.status, 0);
        EXPECT_EQ(printed.out, run_in(dir, srcunpack + " prog.tap 2>/dev/null").out);
    }
}

}  // namespace
