// The DSK reader and the +3 DOS directory against images that libdsk and cpmtools
// made and read: dskform formats, cpmcp fills and copies out, fsck.cpm checks.
#include "dsk_image.h"
#include "plus3_directory.h"

#include "scratch.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace {

// An image read as far as its directory, with the files' bytes.
struct read_disk {
    std::string bytes;
    dsk_image image{};
    std::unique_ptr<plus3_directory> directory = std::make_unique<plus3_directory>();
    medium_fault problem;

    explicit read_disk(std::string image_bytes) : bytes(std::move(image_bytes))
    {
        problem = read_dsk_image(as_bytes(bytes), image);
        if (!problem.found())
            problem = read_plus3_directory(image, *directory);
    }

    // "user:NAME.TYP length" for each file, in the directory's order
    std::vector<std::string> listing() const
    {
        std::vector<std::string> lines;
        for (unsigned f = 0; f < directory->file_count; ++f) {
            const shown_name name = show_plus3_name(directory->files[f].name);
            lines.push_back(std::to_string(directory->files[f].name.user) + ":" + name.text + " "
                            + std::to_string(directory->files[f].length));
        }
        return lines;
    }

    std::string file(const char* typed) const
    {
        plus3_name name{};
        EXPECT_FALSE(parse_plus3_name(typed, name, cpm_entry::MAX_FILE_USER).found());
        const int f = find_plus3_file(*directory, name);
        if (f < 0)
            return "(not there)";
        std::string out(directory->files[f].length, '\0');
        const medium_fault p = read_plus3_file(as_bytes(bytes), *directory, directory->files[f], as_room(out));
        return p.found() ? std::string("(") + p.text + ")" : out;
    }

    // Writes the file as srcpack would, or gives the problem's text.
    std::string write(const char* typed, const std::string& data)
    {
        plus3_name name{};
        if (const medium_fault p = parse_plus3_name(typed, name); p.found())
            return p.text;
        const medium_fault p = write_plus3_file(as_room(bytes), *directory, name, as_bytes(data));
        return p.text;
    }
};

std::string new_image()
{
    std::string bytes(plus3_format::IMAGE_SIZE, '\0');
    make_plus3_image(as_room(bytes).first<plus3_format::IMAGE_SIZE>());
    return bytes;
}

// The offsets at which two images differ, as ranges "from-to".
std::string differences(const std::string& a, const std::string& b)
{
    std::string text;
    for (std::size_t i = 0; i < std::min(a.size(), b.size()); ++i) {
        if (a[i] == b[i])
            continue;
        std::size_t end = i;
        while (end < a.size() && a[end] != b[end])
            ++end;
        text += std::to_string(i) + "-" + std::to_string(end) + " ";
        i = end;
    }
    if (a.size() != b.size())
        text += "sizes " + std::to_string(a.size()) + " and " + std::to_string(b.size());
    return text;
}

// Where things lie in a standard image: disk information block, then tracks of 0x1300
// bytes, each a track information block and nine sectors; the directory fills track 1's first.
constexpr std::size_t TRACK_1 = 0x100 + 0x1300;
constexpr std::size_t DIRECTORY = TRACK_1 + 0x100;

std::string masked_creator(std::string image)
{
    std::memset(image.data() + dsk::CREATOR_AT, 0, dsk::CREATOR_SIZE);
    return image;
}

TEST(NewPlus3Image, IsWhatDskformMakesForPcw180)
{
    scratch_dir dir;
    SKIP_WITHOUT_DISK_TOOLS(dir);
    ASSERT_EQ(run_in(dir, "dskform -format pcw180 a.dsk").status, 0);
    const std::string made = new_image();
    EXPECT_EQ(made.substr(dsk::CREATOR_AT, 8), std::string("srcpack\0", 8));
    const std::string theirs = read_file(dir / "a.dsk");
    EXPECT_EQ(masked_creator(made), masked_creator(theirs)) << differences(made, theirs);
}

// The images cpmtools fills: a file of several extents, a file in user 3, an
// empty file, deleted entries; each read back byte for byte.
TEST(Plus3Directory, ReadsWhatCpmcpWrote)
{
    scratch_dir dir;
    SKIP_WITHOUT_DISK_TOOLS(dir);
    const std::string big = random_bytes(40000, 1), small = "hello", gone = random_bytes(3000, 2);
    write_file(dir / "big", big);
    write_file(dir / "small", small);
    write_file(dir / "gone", gone);
    write_file(dir / "empty", "");
    write_file(dir / "record", random_bytes(128, 3));
    ASSERT_EQ(run_in(dir, "dskform -format pcw180 a.dsk && cpmcp -f pcw a.dsk gone 0:GONE.BIN"
                          " && cpmcp -f pcw a.dsk big 0:BIG.BIN && cpmcp -f pcw a.dsk small 3:SMALL.TXT"
                          " && cpmcp -f pcw a.dsk empty 0:EMPTY && cpmcp -f pcw a.dsk record 15:R.1"
                          " && cpmrm -f pcw a.dsk 0:GONE.BIN")
                  .status,
              0);
    const read_disk disk(read_file(dir / "a.dsk"));
    ASSERT_FALSE(disk.problem.found()) << disk.problem.text;
    EXPECT_FALSE(disk.directory->damage.found()) << disk.directory->damage.text;
    EXPECT_EQ(disk.listing(), (std::vector<std::string>{"0:BIG.BIN 40000", "3:SMALL.TXT 5", "0:EMPTY 0", "15:R.1 128"}));
    EXPECT_EQ(disk.directory->files[0].entries, 3u);  // 16K each
    EXPECT_EQ(disk.file("big.bin"), big);
    EXPECT_EQ(disk.file("3:small.txt"), small);
    EXPECT_EQ(disk.file("small.txt"), "(not there)");  // user 0
    EXPECT_EQ(disk.file("empty"), "");
    EXPECT_EQ(disk.file("15:R.1"), read_file(dir / "record"));
    EXPECT_EQ(disk.directory->format.blocks, 175u);
    EXPECT_EQ(disk.directory->format.directory_entries, 64u);

    // the deleted entry and its blocks are free: a new file takes them as cpmcp does
    const std::string added = random_bytes(2500, 18);
    write_file(dir / "added", added);
    ASSERT_EQ(run_in(dir, "cpmcp -f pcw a.dsk added 0:ADDED.GEN").status, 0);
    read_disk ours(disk.bytes);
    ASSERT_EQ(ours.write("ADDED.GEN", added), "");
    const std::string theirs = read_file(dir / "a.dsk");
    EXPECT_EQ(ours.bytes, theirs) << differences(ours.bytes, theirs);
}

// The extended layout, as dsktrans writes it, holds the same files.
TEST(Plus3Directory, ReadsAnExtendedImage)
{
    scratch_dir dir;
    SKIP_WITHOUT_DISK_TOOLS(dir);
    const std::string big = random_bytes(20000, 4);
    write_file(dir / "big", big);
    ASSERT_EQ(run_in(dir, "dskform -format pcw180 a.dsk && cpmcp -f pcw a.dsk big 2:BIG.BIN"
                          " && dsktrans -otype edsk a.dsk e.dsk")
                  .status,
              0);
    read_disk disk(read_file(dir / "e.dsk"));
    ASSERT_EQ(disk.bytes.substr(0, 21), "EXTENDED CPC DSK File");
    ASSERT_FALSE(disk.problem.found()) << disk.problem.text;
    EXPECT_TRUE(disk.image.extended);
    EXPECT_EQ(disk.listing(), std::vector<std::string>{"2:BIG.BIN 20000"});
    EXPECT_EQ(disk.file("2:BIG.BIN"), big);

    const std::string added = random_bytes(5000, 5);
    EXPECT_EQ(disk.write("NEW.GEN", added), "");
    write_file(dir / "e.dsk", disk.bytes);
    EXPECT_EQ(run_in(dir, "fsck.cpm -f pcw -n e.dsk").status, 0);
    EXPECT_EQ(run_in(dir, "cpmcp -f pcw e.dsk 0:NEW.GEN new.out && cpmcp -f pcw e.dsk 2:BIG.BIN big.out").status, 0);
    EXPECT_EQ(read_file(dir / "new.out"), added);
    EXPECT_EQ(read_file(dir / "big.out"), big);
}

// mkfs.cpm writes a label entry and, with -t, time stamp entries (every fourth),
// and no format description: the standard format holds. Neither is a file, and
// both stay as they are.
TEST(Plus3Directory, KeepsLabelAndTimeStampsAsTheyAre)
{
    scratch_dir dir;
    SKIP_WITHOUT_DISK_TOOLS(dir);
    ASSERT_EQ(run_in(dir, "head -c 184320 /dev/zero | tr '\\0' '\\345' > raw.img && mkfs.cpm -f pcw -t -L DISKNAME raw.img"
                          " && dsktrans -itype raw -format pcw180 raw.img l.dsk && echo text > t && cpmcp -f pcw l.dsk t 0:T")
                  .status,
              0);
    read_disk disk(read_file(dir / "l.dsk"));
    ASSERT_FALSE(disk.problem.found()) << disk.problem.text;
    EXPECT_EQ(disk.bytes[0x200], '\xE5');  // no format description in the boot sector
    EXPECT_EQ(disk.listing(), std::vector<std::string>{"0:T 5"});
    const std::string directory = disk.bytes.substr(DIRECTORY, 2048);
    EXPECT_EQ(directory.substr(0, 9), " DISKNAME");
    EXPECT_EQ(directory[3 * 32], '\x21');
    EXPECT_EQ(disk.write("PROG.GEN", random_bytes(3000, 6)), "");
    const std::string after = disk.bytes.substr(DIRECTORY, 2048);
    for (std::size_t e = 0; e < 64; ++e)
        if (directory[e * 32] == '\x20' || directory[e * 32] == '\x21') {
            EXPECT_EQ(after.substr(e * 32, 32), directory.substr(e * 32, 32)) << "entry " << e;
        }
    write_file(dir / "l.dsk", disk.bytes);
    EXPECT_EQ(run_in(dir, "fsck.cpm -f pcw -n l.dsk").status, 0);
    const run_result ls = run_in(dir, "cpmls -f pcw l.dsk");
    EXPECT_EQ(ls.out, "0:\nprog.gen\nt\n");
}

// What the writer adds, cpmtools lists, copies out byte for byte and finds sound;
// the image is the one cpmcp makes of the same file on the same disk.
TEST(Plus3Writer, WritesWhatCpmtoolsReads)
{
    scratch_dir dir;
    SKIP_WITHOUT_DISK_TOOLS(dir);
    for (const std::size_t size : {0, 1, 127, 128, 1024, 1025, 16384, 16385, 20000, 100000}) {
        SCOPED_TRACE(size);
        const std::string data = random_bytes(size, static_cast<unsigned>(size));
        write_file(dir / "data", data);
        ASSERT_EQ(run_in(dir, "rm -f a.dsk b.dsk && dskform -format pcw180 a.dsk && cp a.dsk b.dsk"
                              " && cpmcp -f pcw b.dsk data 0:PROG.GEN")
                      .status,
                  0);
        read_disk disk(new_image());
        ASSERT_FALSE(disk.problem.found()) << disk.problem.text;
        ASSERT_EQ(disk.write("prog.gen", data), "");
        write_file(dir / "a.dsk", disk.bytes);
        const run_result ls = run_in(dir, "cpmls -f pcw a.dsk");
        EXPECT_EQ(ls.out, "0:\nprog.gen\n");
        EXPECT_EQ(run_in(dir, "fsck.cpm -f pcw -n a.dsk").status, 0);
        ASSERT_EQ(run_in(dir, "cpmcp -f pcw a.dsk 0:PROG.GEN out").status, 0);
        EXPECT_EQ(read_file(dir / "out"), data);
        const std::string theirs = read_file(dir / "b.dsk");
        EXPECT_EQ(masked_creator(disk.bytes), masked_creator(theirs)) << differences(disk.bytes, theirs);
    }
}

// Adding to and replacing in a disk of other files: only the directory and the
// new file's blocks change, and every other file reads back as it was.
TEST(Plus3Writer, AddsAndReplacesLeavingTheRestAsItWas)
{
    scratch_dir dir;
    SKIP_WITHOUT_DISK_TOOLS(dir);
    const std::string first = random_bytes(30000, 7), second = random_bytes(2000, 8);
    write_file(dir / "first", first);
    write_file(dir / "second", second);
    ASSERT_EQ(run_in(dir, "dskform -format pcw180 a.dsk && cpmcp -f pcw a.dsk first 0:FIRST.BIN"
                          " && cpmcp -f pcw a.dsk second 3:PROG.GEN")
                  .status,
              0);
    read_disk disk(read_file(dir / "a.dsk"));
    ASSERT_FALSE(disk.problem.found()) << disk.problem.text;
    const std::string before = disk.bytes;

    // a new file in user 0: the directory sector and blocks 34 and 35 (first: 2-31, second: 32-33)
    const std::string added = random_bytes(1500, 9);
    ASSERT_EQ(disk.write("prog.gen", added), "");
    // entry 3 of the directory (FIRST.BIN holds 0 and 1), and blocks 34 and 35:
    // logical sector 9 + 68 = track 8, sector id 6
    const std::size_t entry_3 = DIRECTORY + 3 * 32, block_34 = 0x100 + 8 * 0x1300 + 0x100 + 5 * 512;
    for (std::size_t i = 0; i < before.size(); ++i)
        if (before[i] != disk.bytes[i] && !(i >= entry_3 && i < entry_3 + 32) && !(i >= block_34 && i < block_34 + 2048))
            ADD_FAILURE() << "byte " << i << " changed; all changes: " << differences(before, disk.bytes);
    EXPECT_NE(before.substr(entry_3, 32), disk.bytes.substr(entry_3, 32));
    write_file(dir / "a.dsk", disk.bytes);
    ASSERT_EQ(run_in(dir, "fsck.cpm -f pcw -n a.dsk").status, 0);

    // the same name in user 3 replaces that file: longer now, of three entries, in the blocks freed and the next ones
    read_disk again(disk.bytes);
    const std::string longer = random_bytes(40000, 10);
    ASSERT_EQ(again.write("3:Prog.Gen", longer), "");
    write_file(dir / "a.dsk", again.bytes);
    EXPECT_EQ(run_in(dir, "fsck.cpm -f pcw -n a.dsk").status, 0);
    ASSERT_EQ(run_in(dir, "cpmcp -f pcw a.dsk 0:FIRST.BIN 1.out && cpmcp -f pcw a.dsk 3:PROG.GEN 2.out"
                          " && cpmcp -f pcw a.dsk 0:PROG.GEN 3.out")
                  .status,
              0);
    EXPECT_EQ(read_file(dir / "1.out"), first);
    EXPECT_EQ(read_file(dir / "2.out"), longer);
    EXPECT_EQ(read_file(dir / "3.out"), added);
    const read_disk after(again.bytes);
    EXPECT_EQ(after.listing(), (std::vector<std::string>{"0:FIRST.BIN 30000", "3:PROG.GEN 40000", "0:PROG.GEN 1500"}));
    EXPECT_EQ(after.directory->files[1].entries, 3u);

    // and a shorter one again, of one entry, leaves no entry behind: fsck.cpm
    // does not flag stale entries, so this reader must see them gone
    read_disk third(again.bytes);
    ASSERT_EQ(third.write("3:PROG.GEN", "x"), "");
    const read_disk last(third.bytes);
    EXPECT_EQ(last.listing(), (std::vector<std::string>{"0:FIRST.BIN 30000", "3:PROG.GEN 1", "0:PROG.GEN 1500"}));
    EXPECT_FALSE(last.directory->damage.found()) << last.directory->damage.text;
    EXPECT_EQ(last.directory->files[1].entries, 1u);
    write_file(dir / "a.dsk", third.bytes);
    EXPECT_EQ(run_in(dir, "fsck.cpm -f pcw -n a.dsk").status, 0);
}

// A disk of two sides, 2K blocks and 16-bit block numbers (pcw720 in libdsk, cf2dd in cpmtools).
// A file of more than 32 extents numbers them on through S2, and its entries
// are read in that order wherever they lie in the directory.
TEST(Plus3Directory, ReadsAndWritesWideBlockNumbers)
{
    scratch_dir dir;
    SKIP_WITHOUT_DISK_TOOLS(dir);
    const std::string big = random_bytes(600000, 11);  // 37 extents of 16K
    write_file(dir / "big", big);
    ASSERT_EQ(run_in(dir, "dskform -format pcw720 w.dsk && cpmcp -f cf2dd w.dsk big 0:BIG.BIN").status, 0);
    std::string image = read_file(dir / "w.dsk");
    const std::string entry_start("\0BIG     BIN", 12);  // user 0, name and type
    std::vector<std::size_t> entries;
    for (std::size_t at = image.find(entry_start); at != std::string::npos; at = image.find(entry_start, at + 32))
        entries.push_back(at);
    ASSERT_EQ(entries.size(), 37u);
    ASSERT_EQ(image[entries.back() + 14], 1);  // S2 of extent 36
    std::swap_ranges(image.begin() + static_cast<std::ptrdiff_t>(entries.front()),
                     image.begin() + static_cast<std::ptrdiff_t>(entries.front() + 32),
                     image.begin() + static_cast<std::ptrdiff_t>(entries.back()));
    read_disk disk(image);
    ASSERT_FALSE(disk.problem.found()) << disk.problem.text;
    EXPECT_TRUE(disk.directory->format.wide_block_numbers);
    EXPECT_EQ(disk.directory->format.sides, 2u);
    EXPECT_EQ(disk.directory->format.blocks, 357u);
    EXPECT_TRUE(disk.file("BIG.BIN") == big) << disk.directory->damage.text;
    const std::string added = random_bytes(70000, 12);
    ASSERT_EQ(disk.write("5:ADDED", added), "");
    write_file(dir / "w.dsk", disk.bytes);
    EXPECT_EQ(run_in(dir, "fsck.cpm -f cf2dd -n w.dsk").status, 0);
    ASSERT_EQ(run_in(dir, "cpmcp -f cf2dd w.dsk 5:ADDED out").status, 0);
    EXPECT_EQ(read_file(dir / "out"), added);
}

TEST(Plus3Directory, ReportsDamageAndListsWhatItCan)
{
    scratch_dir dir;
    SKIP_WITHOUT_DISK_TOOLS(dir);
    write_file(dir / "a", random_bytes(3000, 13));
    write_file(dir / "b", random_bytes(20000, 14));
    ASSERT_EQ(run_in(dir, "dskform -format pcw180 a.dsk && cpmcp -f pcw a.dsk a 0:A && cpmcp -f pcw a.dsk b 0:B").status, 0);
    const std::string good = read_file(dir / "a.dsk");
    // entries: 0 A (blocks 2-4), 1 B extent 0 (blocks 5-20), 2 B extent 1 (blocks 21-24)
    struct damage_case {
        const char* what;
        std::size_t at;
        std::uint8_t value;
        const char* damage;
        const char* b;  // reading B: its bytes when null, not looked at when "?"
    } const cases[] = {
        {"a block used twice", DIRECTORY + 32 + 16, 2, "damaged directory: block 2 is used twice", "?"},
        {"a directory block used by a file", DIRECTORY + 32 + 16, 1, "damaged directory: block 1 is used twice", "?"},
        {"a block past the disk", DIRECTORY + 64 + 17, 175, "damaged directory: block 175 is past the end of the disk",
         "(damaged directory: the extents of 0:B do not add up)"},
        {"an extent missing", DIRECTORY + 64 + 12, 2, "damaged directory: the extents of 0:B do not add up",
         "(damaged directory: the extents of 0:B do not add up)"},
        {"a first extent not full", DIRECTORY + 32 + 15, 0x7F, "damaged directory: the extents of 0:B do not add up",
         "(damaged directory: the extents of 0:B do not add up)"},
        {"records without blocks", DIRECTORY + 64 + 19, 0, "damaged directory: the extents of 0:B do not add up",
         "(damaged directory: the extents of 0:B do not add up)"},
        {"a last record of 128 bytes in S1", DIRECTORY + 64 + 13, 128, "damaged directory: the extents of 0:B do not add up",
         "(damaged directory: the extents of 0:B do not add up)"},
        // extent 1 numbered 33 by S2: extents 1 to 32 are missing
        {"an extent missing by S2", DIRECTORY + 64 + 14, 1, "damaged directory: the extents of 0:B do not add up",
         "(damaged directory: the extents of 0:B do not add up)"},
    };
    for (const damage_case& c : cases) {
        SCOPED_TRACE(c.what);
        std::string bytes = good;
        bytes[c.at] = static_cast<char>(c.value);
        read_disk disk(bytes);
        ASSERT_FALSE(disk.problem.found()) << disk.problem.text;
        EXPECT_STREQ(disk.directory->damage.text, c.damage);
        ASSERT_EQ(disk.listing().size(), 2u);
        EXPECT_EQ(disk.listing()[0], "0:A 3000");
        EXPECT_EQ(disk.file("A"), read_file(dir / "a"));
        if (c.b == nullptr || std::string(c.b) != "?") {
            EXPECT_EQ(disk.file("B"), c.b ? c.b : read_file(dir / "b"));
        }
        EXPECT_EQ(disk.write("NEW", "x"), std::string(c.damage));
        EXPECT_EQ(disk.bytes, bytes);
    }
}

// Where block b lies in a standard image: 2 sectors a block from track 1 on.
std::size_t block_at(unsigned b)
{
    const std::size_t sector = 9 + 2 * b;
    return 0x100 + sector / 9 * 0x1300 + 0x100 + sector % 9 * 512;
}

// An entry's first byte: 0-31 a file, but for CP/M 3's passwords (16-31 with any of
// bits 5-7 of EX set: no file, no blocks); 0xE5 a free one; any other value an
// entry this reader cannot know, so the directory is not to be written to. Every
// entry that is no file of the name written is kept byte for byte, and a file's
// blocks are never taken by the new one.
TEST(Plus3Directory, TellsFilesPasswordsAndUnknownEntriesByTheirStatus)
{
    read_disk first(new_image());
    ASSERT_EQ(first.write("A", random_bytes(3000, 20)), "");  // blocks 2-4
    read_disk made(first.bytes);
    ASSERT_EQ(made.write("B.BIN", random_bytes(5000, 21)), "");  // blocks 5-9
    const std::string block_150 = random_bytes(1024, 22);
    made.bytes.replace(block_at(150), 1024, block_150);
    // entry 2: "C.TXT", one record in block 150; as a password, its bytes 16-23 are the
    // password, and block 150 is free
    const std::string entry_2 = bytes_of("00 | 43 20 20 20 20 20 20 20 | 54 58 54 | 00 00 00 01 | 96 00 00 00 00 00 00 00"
                                         " 00 00 00 00 00 00 00 00");
    struct status_case {
        const char* what;
        std::uint8_t status, ex;
        const char* c;  // C.TXT as listed, or null for no file
        const char* damage;
    } const cases[] = {
        {"a file of user 20", 20, 0x00, "20:C.TXT 128", ""},
        {"a file of user 31", 31, 0x00, "31:C.TXT 128", ""},
        {"a file of user 15", 15, 0x00, "15:C.TXT 128", ""},
        {"a password of user 4, mode bit 7", 0x14, 0x80, nullptr, ""},
        {"a password, mode bit 6", 0x1F, 0x40, nullptr, ""},
        {"a password, mode bit 5", 0x10, 0x20, nullptr, ""},
        {"a deleted entry", 0xE5, 0x00, nullptr, ""},
        {"status 0x40", 0x40, 0x00, nullptr, "directory entry 2 has status 0x40: can't be trusted for writing"},
        {"status 0x22", 0x22, 0x00, nullptr, "directory entry 2 has status 0x22: can't be trusted for writing"},
        {"status 0xFF", 0xFF, 0x80, nullptr, "directory entry 2 has status 0xFF: can't be trusted for writing"},
    };
    for (const status_case& c : cases) {
        SCOPED_TRACE(c.what);
        std::string bytes = made.bytes;
        bytes.replace(DIRECTORY + 2 * 32, 32, entry_2);
        bytes[DIRECTORY + 2 * 32] = static_cast<char>(c.status);
        bytes[DIRECTORY + 2 * 32 + 12] = static_cast<char>(c.ex);
        read_disk disk(bytes);
        ASSERT_FALSE(disk.problem.found()) << disk.problem.text;
        EXPECT_STREQ(disk.directory->damage.text, c.damage);
        std::vector<std::string> listed{"0:A 3000", "0:B.BIN 5000"};
        if (c.c != nullptr)
            listed.insert(listed.end(), c.c);
        EXPECT_EQ(disk.listing(), listed);
        // the 165 free blocks but the file's: one more would take its block
        const std::string added = random_bytes((c.c ? 164 : 165) * 1024, 23);
        const std::string written = disk.write("NEW", added);
        if (c.damage[0] != '\0') {
            EXPECT_EQ(written, c.damage);
            EXPECT_TRUE(disk.bytes == bytes) << differences(disk.bytes, bytes);
            continue;
        }
        EXPECT_EQ(written, "");
        const read_disk after(disk.bytes);
        EXPECT_FALSE(after.directory->damage.found()) << after.directory->damage.text;
        listed.push_back("0:NEW " + std::to_string(added.size()));
        EXPECT_EQ(after.listing(), listed);
        EXPECT_TRUE(after.file("NEW") == added);
        if (c.status != 0xE5) {  // a free entry is the new file's to take
            EXPECT_EQ(disk.bytes.substr(DIRECTORY + 2 * 32, 32), bytes.substr(DIRECTORY + 2 * 32, 32));
        }
        if (c.c != nullptr) {
            EXPECT_EQ(after.file((std::to_string(c.status) + ":C.TXT").c_str()), block_150.substr(0, 128));
            EXPECT_TRUE(disk.bytes.substr(block_at(150), 1024) == block_150);
        }
    }
}

// A file whose type carries the read-only attribute is listed and read as any
// other, but never replaced; a file of another name or user still can be.
TEST(Plus3Writer, RefusesToReplaceAReadOnlyFile)
{
    read_disk made(new_image());
    ASSERT_EQ(made.write("3:PROG.GEN", random_bytes(20000, 24)), "");  // two entries
    made.bytes[DIRECTORY + 32 + 9] = static_cast<char>('G' | 0x80);  // the second's type
    read_disk disk(made.bytes);
    ASSERT_FALSE(disk.problem.found()) << disk.problem.text;
    EXPECT_FALSE(disk.directory->damage.found()) << disk.directory->damage.text;
    EXPECT_EQ(disk.listing(), std::vector<std::string>{"3:PROG.GEN 20000"});
    plus3_name name{};
    ASSERT_FALSE(parse_plus3_name("3:prog.gen", name).found());
    EXPECT_STREQ(check_plus3_write(*disk.directory, name).text, "3:PROG.GEN is read-only on the disk");
    EXPECT_EQ(disk.write("3:prog.gen", "x"), "3:PROG.GEN is read-only on the disk");
    EXPECT_TRUE(disk.bytes == made.bytes) << differences(disk.bytes, made.bytes);
    ASSERT_FALSE(parse_plus3_name("PROG.GEN", name).found());
    EXPECT_FALSE(check_plus3_write(*disk.directory, name).found());
    EXPECT_EQ(disk.write("PROG.GEN", "x"), "");
}

// Files whose entries lie in any order across the directory: each is read in
// extent order, and the files are listed in the order of their first entries.
// Names that differ in user or case are files of their own; an attribute bit
// does not part a file's entries, and read-only on any of them is the file's.
TEST(Plus3Directory, GathersEachFilesEntriesWhereverTheyLie)
{
    std::string image = new_image();
    const struct {
        const char* name;
        std::string bytes;
    } files[] = {
        {"A", random_bytes(40000, 30)},  // three entries
        {"2:A", random_bytes(20000, 31)},
        {"B.BIN", random_bytes(33000, 32)},
        {"C", random_bytes(100, 33)},
        {"D", ""},
    };
    for (const auto& f : files) {
        read_disk disk(image);
        ASSERT_EQ(disk.write(f.name, f.bytes), "");
        image = disk.bytes;
    }
    // entry 10: a file "a", its name in lower case as no +3 DOS writes it
    image.replace(DIRECTORY + 10 * 32, 32, bytes_of("00 61 20 20 20 20 20 20 20 20 20 20 00 00 00 00"
                                                     " 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00"));
    std::mt19937 random(34);
    for (int trial = 0; trial < 20; ++trial) {
        SCOPED_TRACE(trial);
        std::vector<unsigned> place(64);
        for (unsigned e = 0; e < 64; ++e)
            place[e] = e;
        std::shuffle(place.begin(), place.end(), random);
        std::string bytes = image;
        for (unsigned e = 0; e < 64; ++e)
            bytes.replace(DIRECTORY + place[e] * 32, 32, image.substr(DIRECTORY + e * 32, 32));
        // the second entry of B.BIN (entry 6 before the shuffle): archived and read-only
        bytes[DIRECTORY + place[6] * 32 + 9] = static_cast<char>('B' | 0x80);
        bytes[DIRECTORY + place[6] * 32 + 11] = static_cast<char>('N' | 0x80);
        read_disk disk(bytes);
        ASSERT_FALSE(disk.problem.found()) << disk.problem.text;
        EXPECT_FALSE(disk.directory->damage.found()) << disk.directory->damage.text;
        // the entries of each file before the shuffle: A 0-2, 2:A 3-4, B.BIN 5-7, C 8, D 9, "a" 10
        const struct {
            const char* listed;
            unsigned first, last;
        } order[] = {{"0:A 40000", 0, 2}, {"2:A 20000", 3, 4}, {"0:B.BIN 33000", 5, 7},
                     {"0:C 100", 8, 8}, {"0:D 0", 9, 9}, {"0:a 0", 10, 10}};
        std::vector<std::pair<unsigned, std::string>> firsts;
        for (const auto& o : order)
            firsts.emplace_back(*std::min_element(place.begin() + o.first, place.begin() + o.last + 1), o.listed);
        std::sort(firsts.begin(), firsts.end());
        std::vector<std::string> expected;
        for (const auto& f : firsts)
            expected.push_back(f.second);
        EXPECT_EQ(disk.listing(), expected);
        const std::string* bytes_of_listed[] = {&files[0].bytes, &files[1].bytes, &files[2].bytes, &files[3].bytes,
                                                 &files[4].bytes, &files[4].bytes};
        for (unsigned f = 0; f < disk.directory->file_count; ++f) {
            const std::string listed = disk.listing()[f];
            const plus3_file& file = disk.directory->files[f];
            std::string out(file.length, '\0');
            EXPECT_FALSE(read_plus3_file(as_bytes(disk.bytes), *disk.directory, file, as_room(out)).found());
            const auto at = std::find_if(std::begin(order), std::end(order), [&](const auto& o) { return listed == o.listed; });
            EXPECT_TRUE(out == *bytes_of_listed[at - std::begin(order)]) << listed;
            EXPECT_EQ(file.read_only, listed == "0:B.BIN 33000") << listed;
        }
    }
}

TEST(Plus3Writer, RefusesAFullDiskAndAFullDirectory)
{
    scratch_dir dir;
    SKIP_WITHOUT_DISK_TOOLS(dir);
    // 173 of the 173 data blocks taken
    write_file(dir / "huge", random_bytes(173 * 1024, 15));
    ASSERT_EQ(run_in(dir, "dskform -format pcw180 full.dsk && cpmcp -f pcw full.dsk huge 0:HUGE").status, 0);
    read_disk full(read_file(dir / "full.dsk"));
    ASSERT_FALSE(full.problem.found()) << full.problem.text;
    const std::string before = full.bytes;
    EXPECT_EQ(full.write("MORE", "x"), "disk full");
    EXPECT_EQ(full.write("MORE", ""), "");  // an entry without blocks still fits
    full.bytes = before;
    EXPECT_EQ(full.write("HUGE", random_bytes(173 * 1024, 16)), "");  // the old blocks are free for the new file
    full.bytes = before;
    EXPECT_EQ(full.write("HUGE", random_bytes(173 * 1024 + 1, 16)), "disk full");
    EXPECT_EQ(full.bytes, before);

    // 64 entries taken by 64 small files
    std::string fill = "dskform -format pcw180 dir.dsk && echo x > x";
    for (int i = 0; i < 64; ++i)
        fill += " && cpmcp -f pcw dir.dsk x 0:F" + std::to_string(i);
    ASSERT_EQ(run_in(dir, fill).status, 0);
    read_disk many(read_file(dir / "dir.dsk"));
    ASSERT_FALSE(many.problem.found()) << many.problem.text;
    ASSERT_EQ(many.directory->file_count, 64u);
    const std::string taken = many.bytes;
    EXPECT_EQ(many.write("F65", "x"), "directory full");
    EXPECT_EQ(many.bytes, taken);
    EXPECT_EQ(many.write("F7", "new text"), "");  // a replacement takes the old entry
}

// Images damaged below the directory: each a clear problem, never a read past the end.
TEST(DskImage, ReportsTruncatedAndDamagedImages)
{
    const std::string good = new_image();
    struct bad_case {
        const char* what;
        std::string bytes;
        const char* problem;
    } const cases[] = {
        {"not an image", "PLUS3DOS\x1a\x01", "not a disk image"},
        {"empty", "", "not a disk image"},
        {"cut in the disk information block", good.substr(0, 200), "disk image cut short in its disk information block"},
        {"cut in the first track", good.substr(0, 0x300), "disk image cut short in track 0 side 0"},
        {"cut in the last track", good.substr(0, good.size() - 1), "disk image cut short in track 39 side 0"},
        {"no track information", [&] { std::string b = good; b[TRACK_1] = 'X'; return b; }(),
         "damaged track information block, track 1 side 0"},
        {"track numbered wrong", [&] { std::string b = good; b[TRACK_1 + 0x10] = 7; return b; }(),
         "damaged track information block, track 1 side 0"},
        {"too many sectors", [&] { std::string b = good; b[TRACK_1 + 0x15] = 30; return b; }(),
         "damaged track information block, track 1 side 0"},
        {"sectors past the track", [&] { std::string b = good; b[TRACK_1 + 0x15] = 10; return b; }(),
         "damaged track information block, track 1 side 0: sectors past the track"},
        {"three sides", [&] { std::string b = good; b[0x31] = 3; return b; }(),
         "damaged disk information block: 40 tracks, 3 sides"},
    };
    for (const bad_case& c : cases) {
        SCOPED_TRACE(c.what);
        dsk_image image{};
        EXPECT_STREQ(read_dsk_image(as_bytes(c.bytes), image).text, c.problem);
    }
}

// The tracks of a hand-built image, in the extended layout so that a track can be
// left out; every sector is filled with 0xE5 but the boot sector's first bytes.
// With track 0 left out, the boot bytes lie where a reader that took the disk
// information block for track 0's information block would find sector 1: the
// creator's first byte its id, its bytes 4 and 5 its length, after the bytes of
// a sector that "Disk-Info" gives.
struct geometry {
    unsigned tracks = 40, sides = 1, sectors = 9;
    std::uint8_t size_code = 2;  // 512 bytes
    std::uint8_t first_id = 1;
    int missing_track = -1;  // the file's track index of one left out
    std::uint8_t last_id = 0;  // the id of the last sector of the last track, when not 0
};

std::string image_of(const geometry& g, const std::string& boot)
{
    std::string image(0x100, '\0');
    image.replace(0, 34, "EXTENDED CPC DSK File\r\nDisk-Info\r\n");
    image[0x30] = static_cast<char>(g.tracks);
    image[0x31] = static_cast<char>(g.sides);
    const std::size_t sector_size = std::size_t{128} << g.size_code;
    const std::size_t track_size = 0x100 + g.sectors * sector_size;
    for (unsigned i = 0; i < g.tracks * g.sides; ++i) {
        if (static_cast<int>(i) == g.missing_track)
            continue;
        image[0x34 + i] = static_cast<char>(track_size / 0x100);
        std::string track(0x100, '\0');
        track.replace(0, 12, "Track-Info\r\n");
        track[0x10] = static_cast<char>(i / g.sides);
        track[0x11] = static_cast<char>(i % g.sides);
        track[0x14] = static_cast<char>(g.size_code);
        track[0x15] = static_cast<char>(g.sectors);
        track[0x16] = 0x52;
        track[0x17] = '\xE5';
        for (unsigned s = 0; s < g.sectors; ++s) {
            char* info = track.data() + 0x18 + 8 * s;
            info[0] = track[0x10];                             // C
            info[1] = track[0x11];                             // H
            info[2] = static_cast<char>(g.first_id + s);       // R
            info[3] = static_cast<char>(g.size_code);          // N
            info[6] = static_cast<char>(sector_size & 0xFF);   // stored length
            info[7] = static_cast<char>(sector_size >> 8);
        }
        if (g.last_id != 0 && i + 1 == g.tracks * g.sides)
            track[0x18 + 8 * (g.sectors - 1) + 2] = static_cast<char>(g.last_id);
        std::string data(g.sectors * sector_size, '\xE5');
        if (i == 0)
            data.replace(0, boot.size(), boot);
        image += track + data;
    }
    if (g.missing_track == 0) {
        image.replace(dsk::CREATOR_AT, 6, bytes_of("01 00 00 00 | 00 02"));
        image.replace(0x100 + ('f' | 'o' << 8), boot.size(), boot);
    }
    return image;
}

// The boot sector's format description against the image's geometry: a valid one
// the image holds is the disk's; one it does not hold is damage; without one, only
// the standard geometry is a +3 disk, so that no disk of another format (720K,
// ibm720 and mgt800 among them) is taken for one and written over.
TEST(Plus3Directory, TakesTheFormatOnlyFromWhatTheImageFits)
{
    const std::string standard = bytes_of("00 00 28 09 02 01 03 02 2A 52");  // pcw180's
    const std::string pcw720 = bytes_of("03 81 50 09 02 01 04 04 2A 52");
    const std::string blank(10, '\xE5');
    const geometry plus3{};
    const geometry double_sided{.tracks = 80, .sides = 2};
    struct format_case {
        const char* what;
        geometry image;
        std::string boot;
        const char* problem;  // "" when the disk is taken, with these:
        unsigned tracks = 0, sides = 0, blocks = 0;
        bool wide = false;  // 16-bit block numbers
    } const cases[] = {
        {"pcw180", plus3, standard, "", 40, 1, 175},
        {"the standard geometry without a description", plus3, blank, "", 40, 1, 175},
        {"a description of tracks 0", plus3, bytes_of("00 00 00 09 02 01 03 02 2A 52"), "", 40, 1, 175},
        {"pcw720", double_sided, pcw720, "", 80, 2, 357, true},
        // blocks of 2K: 114 tracks of 2.25, and 103 of 2.5: the most blocks of 8-bit numbers, and one more
        {"256 blocks", geometry{.tracks = 115}, bytes_of("00 00 73 09 02 01 04 02 2A 52"), "", 115, 1, 256, false},
        {"257 blocks", geometry{.tracks = 104, .sectors = 10}, bytes_of("00 00 68 0A 02 01 04 02 2A 52"), "", 104, 1, 257, true},
        {"a description of fewer tracks than the image's", geometry{.tracks = 80}, standard, "", 40, 1, 175},
        {"pcw720 without its description", double_sided, blank,
         "not a +3 disk this program can trust: no format description, and 80 tracks, not 40"},
        {"pcw720 with a sector id changed on its last track", geometry{.tracks = 80, .sides = 2, .last_id = 0x19}, pcw720,
         "damaged disk: unlike its format description, track 79 side 1 has no sector 9"},
        {"mgt800", geometry{.tracks = 80, .sides = 2, .sectors = 10}, blank,
         "not a +3 disk this program can trust: no format description, and 80 tracks, not 40"},
        {"two sides of 40 tracks", geometry{.sides = 2}, blank,
         "not a +3 disk this program can trust: no format description, and 2 sides, not 1"},
        {"ten sectors a track", geometry{.sectors = 10}, blank,
         "not a +3 disk this program can trust: no format description, and track 0 side 0 has 10 sectors, not 9"},
        {"sector ids of a CPC data disk", geometry{.first_id = 0xC1}, blank,
         "not a +3 disk this program can trust: no format description, and track 0 side 0 has no sector 1"},
        {"sectors of 256 bytes", geometry{.size_code = 1}, blank,
         "not a +3 disk this program can trust: no format description, and sector 1 of track 0 side 0 holds 256 bytes, "
         "not 512"},
        {"the standard geometry with its last sector id changed", geometry{.last_id = 0x19}, blank,
         "not a +3 disk this program can trust: no format description, and track 39 side 0 has no sector 9"},
        {"a track left out", geometry{.missing_track = 39}, blank,
         "not a +3 disk this program can trust: no format description, and track 39 side 0 is not there"},
        {"track 0 left out, never searched for its sectors", geometry{.missing_track = 0}, standard,
         "not a +3 disk this program can trust: no format description, and track 0 side 0 is not there"},
        {"a described track left out", geometry{.missing_track = 20}, standard,
         "damaged disk: unlike its format description, track 20 side 0 is not there"},
        {"a description of more tracks than the image's", plus3, bytes_of("00 00 29 09 02 01 03 02 2A 52"),
         "damaged disk: unlike its format description, track 40 side 0 is not there"},
        {"a description of sectors of 1K", plus3, bytes_of("00 00 28 09 03 01 04 02 2A 52"),
         "damaged disk: unlike its format description, sector 1 of track 0 side 0 holds 512 bytes, not 1024"},
        {"a description of sector ids from 1 on a CPC data disk", geometry{.first_id = 0xC1}, standard,
         "not a +3 disk this program can trust: no format description, and track 0 side 0 has no sector 1"},
        {"a description larger than any image", plus3, bytes_of("00 01 FF 0C 02 01 04 04 2A 52"),
         "damaged disk: unlike its format description, no image holds 510 tracks of 12 sectors"},
        {"blocks of 4K, which +3 DOS cannot hold", plus3, bytes_of("00 00 28 09 02 01 05 02 2A 52"),
         "not a +3 DOS disk format this program knows"},
        {"sides one after the other", double_sided, bytes_of("03 82 50 09 02 01 04 04 2A 52"),
         "not a +3 DOS disk format this program knows"},
    };
    for (const format_case& c : cases) {
        SCOPED_TRACE(c.what);
        read_disk disk(image_of(c.image, c.boot));
        EXPECT_STREQ(disk.problem.text, c.problem);
        if (disk.problem.found())
            continue;
        EXPECT_EQ(disk.directory->format.tracks, c.tracks);
        EXPECT_EQ(disk.directory->format.sides, c.sides);
        EXPECT_EQ(disk.directory->format.blocks, c.blocks);
        EXPECT_EQ(disk.directory->format.wide_block_numbers, c.wide);
        EXPECT_EQ(disk.write("PROG.GEN", "x"), "");
        EXPECT_EQ(read_disk(disk.bytes).listing(), std::vector<std::string>{"0:PROG.GEN 1"});
    }
}

// Every prefix of an image with a file: a problem or a clean read, never past the end.
TEST(DskImage, EveryPrefixReadsCleanlyOrFails)
{
    read_disk disk(new_image());
    ASSERT_EQ(disk.write("PROG.GEN", random_bytes(3000, 17)), "");
    for (std::size_t size = 0; size < disk.bytes.size(); size += 97) {
        const read_disk cut(disk.bytes.substr(0, size));
        EXPECT_TRUE(cut.problem.found()) << size;
    }
}

TEST(Plus3Name, ParsesUserNameAndType)
{
    struct name_case {
        const char* typed;
        unsigned user;
        const char* field;  // name and type as the directory holds them, or the problem
        unsigned max_user = cpm_entry::MAX_USER;  // 31 for a name to find
    } const cases[] = {
        {"PROG.GEN", 0, "PROG    GEN"},
        {"prog.gen", 0, "PROG    GEN"},
        {"3:Prog", 3, "PROG       "},
        {"15:ABCDEFGH.XYZ", 15, "ABCDEFGHXYZ"},
        {"0:A.", 0, "A          "},
        {"A-B_C!#$.%&'", 0, "A-B_C!#$%&'"},
        {"16:PROG", 0, "user area must be 0 to 15"},
        {"20:SECRET.BIN", 20, "SECRET  BIN", 31},
        {"031:A", 31, "A          ", 31},
        {"32:A", 0, "user area must be 0 to 31", 31},
        {"320:A", 0, "user area must be 0 to 31", 31},
        {":PROG", 0, "user area must be 0 to 15"},
        {"A:PROG", 0, "user area must be 0 to 15"},
        {"1:2:PROG", 0, "':' is not allowed in a file name"},
        {"", 0, "the name must be 1 to 8 characters"},
        {".GEN", 0, "the name must be 1 to 8 characters"},
        {"ABCDEFGHI", 0, "the name must be 1 to 8 characters"},
        {"A.GENS", 0, "the type must be at most 3 characters"},
        {"A.B.C", 0, "'.' is not allowed in a file name"},
        {"A B", 0, "byte 0x20 is not allowed in a file name"},
        {"A*", 0, "'*' is not allowed in a file name"},
        {"A.[", 0, "'[' is not allowed in a file name"},
        {"A\x7F", 0, "byte 0x7F is not allowed in a file name"},
        {"\xC1", 0, "byte 0xC1 is not allowed in a file name"},
    };
    for (const name_case& c : cases) {
        SCOPED_TRACE(c.typed);
        plus3_name name{};
        const medium_fault p = parse_plus3_name(c.typed, name, c.max_user);
        if (p.found()) {
            EXPECT_STREQ(p.text, c.field);
            continue;
        }
        EXPECT_EQ(name.user, c.user);
        EXPECT_EQ(string_of({name.field, 11}), c.field);
    }
}

}  // namespace
