// srcunpack on emulator snapshots that the field's own tools made: the Fuse
// emulator loads a TAP that srcpack wrote through the ROM's tape loader and
// records, the recording's snapshot is taken out with rzxtool, and snapconv
// turns it into the other formats (tests/support/fuse-snapshot.sh). The 128K
// ones come from a .szx written here, as no 128K ROM is free to run.
#include "scratch.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

namespace {

const std::string srcpack = "srcpack";
const std::string srcunpack = "srcunpack";
const std::string fuse_snapshot = "bash " + quoted(std::filesystem::path(SOURCE_DIR) / "tests/support/fuse-snapshot.sh");

// The command run as a user runs it, the programs under test on PATH, so that
// their messages start with the bare program name.
run_result run(const scratch_dir& dir, const std::string& command, std::string_view input = {})
{
    return run_in(dir, "PATH=" + quoted(programs_dir(dir)) + ":\"$PATH\"; " + command, input);
}

// What a run printed, the program's name as a user's run shows it: a Windows
// build prints its whole path.
std::string as_run_by_name(std::string text)
{
    text = as_this_system_prints(text);
    for (const auto& [command, name] : {std::pair{srcunpack_command(), "srcunpack"}, {srcpack_command(), "srcpack"}})
        for (std::size_t at = text.find(command + ": "); testing_foreign_build() && at != std::string::npos;
             at = text.find(command + ": ", at))
            text.replace(at, command.size(), name);
    return text;
}

bool has_snapshot_tools(const scratch_dir& dir) { return run_in(dir, "command -v snapconv && command -v snapdump").status == 0; }

#define SKIP_WITHOUT_SNAPSHOT_TOOLS(dir)                                                                              \
    if (!has_snapshot_tools(dir))                                                                                     \
    GTEST_SKIP() << "snapconv or snapdump is not installed (Debian package fuse-emulator-utils)"

// A source of n lines, as srcpack writes it into prog.tap.
std::string write_source(const scratch_dir& dir, int lines)
{
    std::string text;
    for (int n = 1; n <= lines; ++n)
        text += "L" + std::to_string(n) + "  LD A,(IX+" + std::to_string(n % 100) + ")  ; step\n";
    const run_result r = run(dir, srcpack + " -z80 prog.tap", text);
    EXPECT_EQ(r.status, 0) << r.err;
    return run(dir, srcunpack + " prog.tap 2>/dev/null").out;
}

// The record stream of a TAP that srcpack wrote: after the header block, the
// data block's length and flag; before its checksum.

std::string list_line(int place, int bank, unsigned address, std::size_t lines, std::size_t bytes)
{
    char line[128];
    std::snprintf(line, sizeof line, "#%-3d bank %d 0x%04X %5zu lines %6zu bytes   lines 1-%zu\n", place, bank, address,
                  lines, bytes, lines);
    return line;
}

// Fuse's snapshot after loading prog.tap, as fuse.szx: false, with the reason
// on standard output, where the emulator or its ROM is missing.
bool make_fuse_snapshot(const scratch_dir& dir, const char* tap)
{
    const run_result r = run_in(dir, fuse_snapshot + " " + tap + " fuse.szx");
    if (r.status == 77) {
        std::printf("%s", r.out.c_str());
        return false;
    }
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    return true;
}

TEST(Snapshots, PrintTheSourceFuseLoadedFromEachFormat)
{
    scratch_dir dir;
    SKIP_WITHOUT_SNAPSHOT_TOOLS(dir);
    const std::string text = write_source(dir, 150);
    if (!make_fuse_snapshot(dir, "prog.tap"))
        GTEST_SKIP() << "no emulator to make the snapshot (Debian packages fuse-emulator-sdl, opense-basic)";
    ASSERT_EQ(run_in(dir, "snapconv fuse.szx packed.z80 && snapconv -n fuse.szx plain.z80 && snapconv fuse.szx fuse.sna"
                          " && snapconv -n fuse.szx plain.szx")
                  .status,
              0);
    const std::string listed = list_line(1, 2, 0x84B7, 150, tap_records(read_file(dir / "prog.tap")).size());
    for (const char* name : {"fuse.szx", "plain.szx", "packed.z80", "plain.z80", "fuse.sna"}) {
        SCOPED_TRACE(name);
        const run_result printed = run(dir, srcunpack + " " + name);
        EXPECT_EQ(printed.status, 0) << printed.err;
        EXPECT_EQ(printed.out, text);
        const run_result chosen = run(dir, srcunpack + " " + name + " '#1'");
        EXPECT_EQ(chosen.out, text);
        const run_result list = run(dir, srcunpack + " -l " + name);
        EXPECT_EQ(list.status, 0) << list.err;
        EXPECT_EQ(list.out, listed);
    }
    EXPECT_EQ(run(dir, srcunpack + " fuse.szx 2>&1 >/dev/null").out,
              "\nConverting file: fuse.szx\nReading file from SZX snapshot\n\n");
}

// Versions 1 and 2 of .z80, which snapconv does not write, from the pages
// snapdump takes out of Fuse's snapshot: the 30-byte header, then the 48K
// (version 1), or the extra header and a block a page (version 2).
TEST(Snapshots, PrintTheSourceFromZ80Versions1And2)
{
    scratch_dir dir;
    SKIP_WITHOUT_SNAPSHOT_TOOLS(dir);
    const std::string text = write_source(dir, 40);
    if (!make_fuse_snapshot(dir, "prog.tap"))
        GTEST_SKIP() << "no emulator to make the snapshot (Debian packages fuse-emulator-sdl, opense-basic)";
    ASSERT_EQ(run_in(dir, "snapdump -m fuse.szx >/dev/null").status, 0);
    std::string registers(30, '\0');
    registers[6] = '\x00', registers[7] = '\x80';  // PC 0x8000: version 1
    registers[12] = '\x0E';                         // border 7, not compressed
    registers[29] = '\x01';                         // interrupt mode 1
    std::string v1 = registers;
    for (int bank : {5, 2, 0})
        v1 += read_file(dir / ("fuse_ram_page_" + std::to_string(bank) + ".bin"));
    std::string v2 = registers;
    v2[6] = v2[7] = '\0';                     // PC 0: version 2 or 3
    v2 += std::string("\x17\x00", 2);         // an extra header of 23 bytes: version 2
    v2 += std::string("\x00\x80\x00", 3);     // PC, hardware mode 0: 48K
    v2 += std::string(20, '\0');
    for (const auto& [page, bank] : {std::pair{8, 5}, {4, 2}, {5, 0}}) {
        v2 += std::string("\xFF\xFF", 2);     // length: 16,384 bytes stored as they are
        v2 += static_cast<char>(page);
        v2 += read_file(dir / ("fuse_ram_page_" + std::to_string(bank) + ".bin"));
    }
    write_file(dir / "v1.z80", v1);
    write_file(dir / "v2.z80", v2);
    for (const char* name : {"v1.z80", "v2.z80"}) {
        SCOPED_TRACE(name);
        const run_result r = run(dir, srcunpack + " " + name);
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.out, text);
    }
}

// The RAM after the ROM's start-up alone holds no source.
TEST(Snapshots, SayWhenTheMemoryHoldsNoSource)
{
    scratch_dir dir;
    SKIP_WITHOUT_SNAPSHOT_TOOLS(dir);
    if (!make_fuse_snapshot(dir, "-"))
        GTEST_SKIP() << "no emulator to make the snapshot (Debian packages fuse-emulator-sdl, opense-basic)";
    ASSERT_EQ(run_in(dir, "snapconv fuse.szx fuse.z80").status, 0);
    for (const char* name : {"fuse.szx", "fuse.z80"}) {
        SCOPED_TRACE(name);
        for (const std::string form : {"", "-l "}) {
            const run_result r = run(dir, srcunpack + " " + form + name + " 2>&1 >/dev/null | tail -n 1");
            EXPECT_EQ(as_run_by_name(r.out), "srcunpack: " + std::string(name) + ": no GENS source in the snapshot's memory\n");
        }
        EXPECT_EQ(run(dir, srcunpack + " " + name + " >/dev/null 2>&1").status, 1);
    }
}

// A 128K .szx: the header, SPCR with bank 0 paged in, then RAMP blocks of the
// eight banks as they are. The banks hold 0xE5 but where a source is planted:
// RAM of zeros, as a .sna stores it, reads as a TAP of empty blocks as often
// as not, and a well-formed TAP is taken for one before any snapshot.
std::string szx_128k(const std::vector<std::pair<int, std::string>>& planted)
{
    std::string s = "ZXST";
    s += '\x01';                          // major version
    s += '\x04';                          // minor version
    s += '\x02';                          // machine: 128K
    s += '\0';                            // flags
    s += "SPCR";
    s += std::string("\x08\0\0\0", 4);    // length 8
    s += '\x07';                          // border
    s += '\x10';                          // port 0x7FFD: ROM 1, bank 0 at 0xC000
    s += std::string(6, '\0');            // port 0x1FFD, 0xFE, reserved
    for (int bank : {5, 2, 0, 1, 3, 4, 6, 7}) {
        std::string data(16384, '\xE5');
        for (const auto& [at, records] : planted)
            if (at / 16384 == bank)
                data.replace(static_cast<std::size_t>(at % 16384), records.size(), records);
        s += "RAMP";
        s += std::string("\x03\x40\0\0", 4);  // length 16,387
        append_word(s, 0);                    // flags: not compressed
        s += static_cast<char>(bank);
        s += data;
    }
    return s;
}

// The 128K forms: snapconv turns the .szx into a 128K .z80 and .sna, and the
// .sna, which libspectrum takes for a Pentagon's, into the Pentagon's .z80
// and .szx. The longer source, in bank 4 out of the processor's view, is
// printed; #1 is the shorter one at 0x8100, which the processor sees.
TEST(Snapshots, FindSourceInABankOutOfView)
{
    scratch_dir dir;
    SKIP_WITHOUT_SNAPSHOT_TOOLS(dir);
    const std::string longer = write_source(dir, 120);
    const std::string longer_records = tap_records(read_file(dir / "prog.tap"));
    const std::string shorter = write_source(dir, 10);
    const std::string shorter_records = tap_records(read_file(dir / "prog.tap"));
    write_file(dir / "m.szx", szx_128k({{2 * 16384 + 0x100, shorter_records}, {4 * 16384 + 0x1234, longer_records}}));
    ASSERT_EQ(run_in(dir, "snapconv m.szx m.z80 && snapconv m.szx m.sna && snapconv m.sna pentagon.z80"
                          " && snapconv m.sna pentagon.szx")
                  .status,
              0);
    ASSERT_EQ(run_in(dir, "snapdump pentagon.z80 | grep -c Pentagon").out, "1\n");
    const std::string listed = list_line(1, 2, 0x8100, 10, shorter_records.size())
                               + list_line(2, 4, 0xD234, 120, longer_records.size());
    for (const char* name : {"m.szx", "m.z80", "m.sna", "pentagon.z80", "pentagon.szx"}) {
        SCOPED_TRACE(name);
        EXPECT_EQ(run(dir, srcunpack + " -l " + name).out, listed);
        EXPECT_EQ(run(dir, srcunpack + " " + name).out, longer);
        EXPECT_EQ(run(dir, srcunpack + " " + name + " '#1'").out, shorter);
    }
    // -x names each run's text after the snapshot and where the run lies
    ASSERT_EQ(run(dir, "mkdir x && " + srcunpack + " -x -d x m.szx 2>/dev/null").status, 0);
    EXPECT_EQ(read_file(dir / "x/m-bank2-0x8100.asm"), shorter);
    EXPECT_EQ(read_file(dir / "x/m-bank4-0xD234.asm"), longer);
}

// Each cut of a snapshot lists what the pages before the cut hold, or says
// why not: in one message that names the program and the file, exit 1. Every
// cut of the .szx; of the .z80, every cut in its header and one in 5 after.
TEST(Snapshots, ReadEveryCutCleanlyOrSayWhatIsWrong)
{
    scratch_dir dir;
    SKIP_WITHOUT_SNAPSHOT_TOOLS(dir);
    write_source(dir, 10);
    const std::string records = tap_records(read_file(dir / "prog.tap"));
    std::string banks(3 * 16384, '\xE5');  // not zeros, which may read as a TAP of empty blocks
    banks.replace(16384 + 0x4B7, records.size(), records);  // in bank 2, at 0x84B7
    std::string sna = std::string("\x3F", 1) + std::string(18, '\0') + std::string("\x04\x00\x44\x00\x00\xFF\x01\x07", 8) + banks;
    write_file(dir / "s.sna", sna);
    ASSERT_EQ(run_in(dir, "snapconv s.sna s.z80 && snapconv s.sna s.szx").status, 0);
    for (const char* name : {"s.z80", "s.szx"}) {
        SCOPED_TRACE(name);
        const std::string whole = read_file(dir / name);
        const std::string listed = run(dir, srcunpack + " -l " + name).out;
        ASSERT_EQ(listed, list_line(1, 2, 0x84B7, 10, records.size()));
        for (std::size_t size = 0; size < whole.size(); ++size) {
            if (std::string_view(name) == "s.z80" && size > 100 && size % 5 != 0)
                continue;
            write_file(dir / "cut", whole.substr(0, size));
            const run_result r = run(dir, srcunpack + " -l cut >out 2>err; echo $?");
            const std::string out = read_file(dir / "out");
            std::string err;
            std::istringstream lines(as_run_by_name(read_file(dir / "err")));
            for (std::string line; std::getline(lines, line);)
                if (!line.empty() && !line.starts_with("Converting file: ") && !line.starts_with("Reading file from "))
                    err += line + "\n";
            if (r.out == "0\n") {
                ASSERT_EQ(out, listed) << "cut at " << size;
                ASSERT_EQ(err, "") << "cut at " << size;
            } else {
                ASSERT_EQ(r.out, "1\n") << "cut at " << size;
                ASSERT_TRUE(out.empty() || out == listed) << "cut at " << size << ": " << out;
                ASSERT_TRUE(err.starts_with("srcunpack: cut: ") || err == "premature EOF, error\n") << "cut at " << size << ": " << err;
                ASSERT_EQ(err.find('\n'), err.size() - 1) << "cut at " << size << ": " << err;
            }
        }
    }
}

}  // namespace
