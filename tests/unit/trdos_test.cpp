// The TR-DOS media over bytes in memory, read and written: a .trd image's
// catalogue and system sector, an .scl archive and its sum, a Hobeta file;
// damage reported after the files before it, every prefix read cleanly, and
// disks written as scl2trd writes them.
#include "trdos_files.h"
#include "trdos_layouts.h"
#include "trdos_writer.h"

#include "scratch.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

void put(std::string& image, std::size_t at, const std::string& bytes) { image.replace(at, bytes.size(), bytes); }

// Three GENS records: lines 1, 2 and 3, "A", "B" and "C".
const std::string RECORDS = bytes_of("01 00 41 0D | 02 00 42 0D | 03 00 43 0D");

// A disk of two logical tracks, as an image that ends after its last used one.
std::string small_trd()
{
    std::string image(2 * 4096, '\0');
    put(image, 0, bytes_of("70 72 6F 67 20 20 20 20"  // "prog    "
                           "43 | B7 84 | 0C 00"        // 'C', start 33975, 12 bytes
                           "01 | 00 | 01"));           // 1 sector, from sector 0 of track 1
    put(image, 16, bytes_of("01 6C 64 20 20 20 20 20"  // deleted: first byte 0x01
                            "43 | 00 00 | 05 00"       // 'C', start 0, 5 bytes
                            "01 | 01 | 01"));          // 1 sector, sector 1 of track 1
    put(image, 32, bytes_of("6C 6F 61 64 65 72 20 20"  // "loader  "
                            "42 | 20 01 | 10 00"       // 'B', 288 bytes with its variables, 16 without
                            "02 | 02 | 01"));          // 2 sectors, from sector 2 of track 1
    // entry 4: the end mark, a 0x00 first byte; entry 5 after it is never read
    put(image, 64, bytes_of("67 68 6F 73 74 20 20 20 | 43 | 00 00 | 01 00 | 01 | 04 | 01"));  // "ghost"
    put(image, 2048 + 225, bytes_of("04 | 01"  // first free: sector 4 of track 1
                                    "16"       // 80 tracks, 2 sides
                                    "03"       // 3 files, the deleted one included
                                    "EC 09"    // 2540 free sectors
                                    "10"));    // the TR-DOS mark
    put(image, 4096, RECORDS);
    put(image, 4096 + 512, bytes_of("00 0A 0C 00 | F5 22 68 69 22 0D"));  // 10 PRINT "hi"
    return image;
}

// An archive of "prog" (code, GENS source) and "loader" (BASIC), with its sum.
std::string small_scl()
{
    std::string archive = "SINCLAIR" + bytes_of("02"                                              // 2 files
                                                 "70 72 6F 67 20 20 20 20 | 43 | B7 84 | 0C 00 | 01"  // prog: 'C', 33975, 12 bytes, 1 sector
                                                 "6C 6F 61 64 65 72 20 20 | 42 | 20 01 | 10 00 | 02");  // loader: 'B', 288, 16, 2 sectors
    archive += RECORDS + std::string(256 - RECORDS.size(), '\0');
    archive += std::string(512, 'b');
    std::uint32_t sum = 0;
    for (const char c : archive)
        sum += static_cast<std::uint8_t>(c);
    for (int i = 0; i < 4; ++i)
        archive += static_cast<char>(sum >> (8 * i));
    return archive;
}

// prog.$C: the header, its checksum taken by hand: bytes 0-14 sum to 0x3C3,
// 105 + 257 × 0x3C3 = 0x3C72C, of which 0xC72C.
std::string small_hobeta()
{
    return bytes_of("70 72 6F 67 20 20 20 20"  // "prog    "
                    "43 | B7 84 | 0C 00"        // 'C', start 33975, 12 bytes
                    "00 | 01"                   // zero, 1 sector
                    "2C C7")                    // checksum
           + RECORDS + std::string(256 - RECORDS.size(), '\0');
}

// The medium's bytes, kept, since the files' records point into them, and what was read.
struct read_medium {
    std::string bytes;
    medium_files list{};
    std::vector<std::string> names;  // "NAME.T start length sectors"

    read_medium(std::string medium, void (*read)(std::span<const std::uint8_t>, medium_files&)) : bytes(std::move(medium))
    {
        read(as_bytes(bytes), list);
        for (std::size_t i = 0; i < list.count; ++i) {
            const medium_file& f = list.files[i];
            names.push_back(std::string(show_trdos_file_name(f).text) + " " + std::to_string(f.start) + " "
                            + std::to_string(f.length) + " " + std::to_string(detail_of<trdos_detail>(f).sectors));
        }
    }
    ~read_medium() { release_medium_files(list); }
    std::string fault() const { return list.fault.text; }
    std::string data(std::size_t i) const
    {
        const medium_file& f = list.files[i];
        return string_of({f.records.data(), f.length});
    }
};

TEST(TrdosRead, ListsTheLiveFilesUpToTheEndMark)
{
    const read_medium trd(small_trd(), read_trd_files);
    EXPECT_EQ(trd.fault(), "");
    EXPECT_EQ(trd.names, (std::vector<std::string>{"prog.C 33975 12 1", "loader.B 288 16 2"}));
    EXPECT_EQ(trd.data(0), RECORDS);
    EXPECT_TRUE(holds_gens_source(trd.list.files[0]));
    EXPECT_FALSE(holds_gens_source(trd.list.files[1]));
    EXPECT_EQ(detail_of<trdos_detail>(trd.list.files[1]).first_sector, 2);
    EXPECT_EQ(detail_of<trdos_detail>(trd.list.files[1]).first_track, 1);
}

TEST(TrdosRead, ReadsAnArchiveAndAHobetaFile)
{
    const read_medium scl(small_scl(), read_scl_files);
    EXPECT_EQ(scl.fault(), "");
    EXPECT_EQ(scl.names, (std::vector<std::string>{"prog.C 33975 12 1", "loader.B 288 16 2"}));
    EXPECT_EQ(scl.data(0), RECORDS);
    EXPECT_EQ(std::string(scl.list.warning.text), "");

    const read_medium hobeta(small_hobeta(), read_hobeta_file);
    EXPECT_EQ(hobeta.fault(), "");
    EXPECT_EQ(hobeta.names, std::vector<std::string>{"prog.C 33975 12 1"});
    EXPECT_TRUE(hobeta.list.files[0].intact);
    EXPECT_TRUE(holds_gens_source(hobeta.list.files[0]));
}

// A catalogue of 128 entries has no room for an end mark and needs none.
TEST(TrdosRead, ReadsAFullCatalogue)
{
    std::string image(9 * 4096, '\0');
    put(image, 2048 + 225, bytes_of("00 | 09 | 16 | 80 | 70 09 | 10"));  // first free track 9, 128 files, 2416 free
    for (unsigned e = 0; e < 128; ++e) {
        const std::string entry = bytes_of("66 20 20 20 20 20 20 20 | 43 | 00 00 | 00 01 | 01");  // "f", 'C', 256 bytes, 1 sector
        put(image, e * 16, entry + static_cast<char>(e % 16) + static_cast<char>(1 + e / 16));
    }
    const read_medium trd(image, read_trd_files);
    EXPECT_EQ(trd.fault(), "");
    EXPECT_EQ(trd.list.count, 128u);
}

TEST(TrdosRead, ReportsDamageAfterTheFilesBeforeIt)
{
    struct damage {
        const char* what;
        std::size_t at;  // where the change goes in small_trd()
        std::string bytes;
        std::size_t listed;
        const char* fault;
    };
    const damage cases[] = {
        {.what = "a file past the end of the image",
         .at = 32 + 15, .bytes = bytes_of("02"), .listed = 1,  // loader on track 2, which the image lacks
         .fault = "catalogue entry 3 \"loader  \" runs past the end of the image"},
        {.what = "overlapping files",
         .at = 32 + 14, .bytes = bytes_of("00"), .listed = 1,  // loader from sector 0, prog's
         .fault = "catalogue entry 3 \"loader  \" lies over the sectors of another file"},
        {.what = "fewer sectors than the length needs",
         .at = 11, .bytes = bytes_of("01 01"), .listed = 0,  // prog 257 bytes in 1 sector
         .fault = "catalogue entry 1 \"prog    \" has 1 sectors, fewer than its 257 bytes need"},
        {.what = "a file in the catalogue's track",
         .at = 15, .bytes = bytes_of("00"), .listed = 0,
         .fault = "catalogue entry 1 \"prog    \" lies in the catalogue's track"},
        {.what = "a first sector past the track",
         .at = 14, .bytes = bytes_of("10"), .listed = 0,
         .fault = "catalogue entry 1 \"prog    \" starts at sector 16, past a track's 16"},
    };
    for (const damage& c : cases) {
        SCOPED_TRACE(c.what);
        std::string image = small_trd();
        put(image, c.at, c.bytes);
        const read_medium trd(image, read_trd_files);
        EXPECT_EQ(trd.list.count, c.listed);
        EXPECT_EQ(trd.fault(), c.fault);
    }
    // a 'B' file's variables need sectors its length does not count: no damage
    std::string image = small_trd();
    put(image, 32 + 11, bytes_of("00 02"));  // loader 512 bytes without variables, in its 2 sectors
    EXPECT_EQ(read_medium(image, read_trd_files).fault(), "");
}

TEST(TrdosRead, AFailingSumStillGivesTheArchivesFiles)
{
    std::string archive = small_scl();
    archive[9 + 28 + 300] ^= 1;  // a byte of loader's sectors
    const read_medium scl(archive, read_scl_files);
    EXPECT_EQ(scl.fault(), "");
    ASSERT_EQ(scl.list.count, 2u);
    EXPECT_EQ(std::string(scl.list.warning.text), "the archive's sum fails: its files may be damaged");
    EXPECT_EQ(scl.data(0), RECORDS);
}

// Cut at every size, a medium lists a prefix of what the whole one lists, and
// each cut that loses a file says why.
TEST(TrdosRead, EveryPrefixListsAPrefixOfTheWhole)
{
    struct format {
        const char* what;
        std::string bytes;
        void (*read)(std::span<const std::uint8_t>, medium_files&);
    };
    const format formats[] = {{"trd", small_trd(), read_trd_files},
                              {"scl", small_scl(), read_scl_files},
                              {"hobeta", small_hobeta(), read_hobeta_file}};
    for (const format& f : formats) {
        const read_medium whole(f.bytes, f.read);
        ASSERT_EQ(whole.fault(), "") << f.what;
        std::vector<std::string> before;
        for (std::size_t n = 0; n <= f.bytes.size(); ++n) {
            SCOPED_TRACE(std::string(f.what) + " cut at " + std::to_string(n));
            const read_medium cut(f.bytes.substr(0, n), f.read);
            ASSERT_LE(cut.names.size(), whole.names.size());
            EXPECT_TRUE(std::equal(cut.names.begin(), cut.names.end(), whole.names.begin()));
            EXPECT_GE(cut.names.size(), before.size());
            if (n < f.bytes.size() && std::string(f.what) != "trd") {
                EXPECT_NE(cut.fault(), "") << "a cut archive or file says so";
            }
            before = cut.names;
        }
    }
}

TEST(TrdosRead, RecognisesTheImageAndTheHobetaFile)
{
    struct recognition {
        const char* what;
        std::string bytes;
        bool trd;
        bool hobeta;
    };
    std::string unmarked = small_trd();
    unmarked[2048 + 231] = 0;
    std::string odd_type = small_trd();
    odd_type[2048 + 227] = 0x1A;
    std::string one_sided_40 = small_trd();
    one_sided_40[2048 + 227] = 0x19;  // 40 tracks, 1 side: 163,840 bytes at most
    std::string bad_checksum = small_hobeta();
    bad_checksum[15] ^= 1;
    const recognition cases[] = {
        {.what = "a small image", .bytes = small_trd(), .trd = true, .hobeta = false},
        {.what = "its system sector alone", .bytes = small_trd().substr(0, 2304), .trd = true, .hobeta = false},
        {.what = "cut inside the system sector", .bytes = small_trd().substr(0, 2303), .trd = false, .hobeta = false},
        {.what = "no TR-DOS mark", .bytes = unmarked, .trd = false, .hobeta = false},
        {.what = "disk type 0x1A", .bytes = odd_type, .trd = false, .hobeta = false},
        {.what = "larger than its type's disk", .bytes = one_sided_40 + std::string(163840, '\0'), .trd = false, .hobeta = false},
        {.what = "as large as its type's disk", .bytes = one_sided_40 + std::string(163840 - 8192, '\0'), .trd = true, .hobeta = false},
        {.what = "a Hobeta file", .bytes = small_hobeta(), .trd = false, .hobeta = true},
        {.what = "a byte short", .bytes = small_hobeta().substr(0, 272), .trd = false, .hobeta = false},
        {.what = "a byte over", .bytes = small_hobeta() + "x", .trd = false, .hobeta = false},
        {.what = "its checksum fails", .bytes = bad_checksum, .trd = false, .hobeta = false},
    };
    for (const recognition& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(is_trd(as_bytes(c.bytes)), c.trd);
        EXPECT_EQ(is_hobeta(as_bytes(c.bytes)), c.hobeta);
    }
}

TEST(TrdosRead, MatchesNamesAsTyped)
{
    medium_file dotted{};
    std::memcpy(dotted.name, "a.b     ", 8);
    put_detail(dotted, trdos_detail{.type = 'C', .sectors = 0, .first_sector = 0, .first_track = 0});
    const read_medium trd(small_trd(), read_trd_files);
    const medium_file& prog = trd.list.files[0];
    struct match {
        const medium_file& file;
        const char* typed;
        bool called;
    };
    const match cases[] = {
        {prog, "prog", true},       {prog, "prog.C", true},    {prog, "prog    ", true}, {prog, "prog    .C", true},
        {prog, "PROG", false},      {prog, "prog.c", false},   {prog, "prog.B", false},  {prog, "pro", false},
        {prog, "prog     ", false}, {prog, "", false},         {prog, ".C", false},      {dotted, "a.b", true},
        {dotted, "a.b.C", true},    {dotted, "a", false},
    };
    for (const match& c : cases) {
        SCOPED_TRACE(c.typed);
        EXPECT_EQ(is_trdos_file_called(c.file, c.typed), c.called);
    }
}

TEST(TrdosRead, ListsNameTypeStartLengthSectorsAndTheMark)
{
    std::string image = small_trd();
    put(image, 32, bytes_of("1B 5B 33 31 6D 20 20 20"));  // loader's name becomes ESC [31m
    const read_medium trd(image, read_trd_files);
    std::FILE* out = temporary_stream();
    for (std::size_t i = 0; i < trd.list.count; ++i)
        list_trdos_file(out, i + 1, trd.list.files[i]);
    std::rewind(out);
    std::string text(200, '\0');
    text.resize(std::fread(text.data(), 1, text.size(), out));
    std::fclose(out);
    EXPECT_EQ(text, "#1   \"prog    \" C    33975     12    1  GENS source by content\n"
                    "#2   \"\\x1B[31m   \" B      288     16    2\n");
    EXPECT_EQ(std::string(show_trdos_file_name(trd.list.files[1]).text), "\\x1B[31m.B");
    EXPECT_EQ(std::string(trdos_file_kind(trd.list.files[1])), "BASIC");
}

}  // namespace

namespace {

trdos_name name_of(const char* typed)
{
    trdos_name name{};
    EXPECT_FALSE(parse_trdos_name(typed, name).found()) << typed;
    return name;
}

// A medium written in memory as srcpack writes it: room to grow, and its size.
struct written {
    std::string room;
    std::size_t size;
    trdos_write (*write)(std::span<std::uint8_t>, std::size_t, const trdos_name&, std::span<const std::uint8_t>);

    std::string bytes() const { return room.substr(0, size); }
    // the refusal's text, or "" when the file is written
    std::string put(const char* typed, const std::string& data)
    {
        const trdos_write done = write(as_room(room), size, name_of(typed), as_bytes(data));
        size = done.size;
        return done.refusal.text;
    }
};

written blank_trd()
{
    written disk{std::string(trd::IMAGE_SIZE, '\0'), trd::IMAGE_SIZE, write_trd_file};
    make_trd_image(std::span<std::uint8_t, trd::IMAGE_SIZE>(as_room(disk.room).first<trd::IMAGE_SIZE>()));
    return disk;
}

written new_scl() { return {std::string(4 * SCL_WRITE_ROOM, '\0'), 0, write_scl_file}; }

std::string system_sector(const std::string& image) { return image.substr(2048, 256); }

// name, type, start, length, sectors, first sector and track of each live file
std::vector<std::string> catalogue_of(const std::string& image)
{
    const read_medium trd(image, read_trd_files);
    EXPECT_EQ(trd.fault(), "");
    std::vector<std::string> lines;
    for (std::size_t i = 0; i < trd.list.count; ++i)
        lines.push_back(trd.names[i] + " at " + std::to_string(detail_of<trdos_detail>(trd.list.files[i]).first_sector) + "/"
                        + std::to_string(detail_of<trdos_detail>(trd.list.files[i]).first_track));
    return lines;
}

TEST(TrdosWrite, ABlankDiskAsTrdosFormatsIt)
{
    const written disk = blank_trd();
    std::string expected(256, '\0');
    put(expected, 225, bytes_of("00 | 01"  // the first free place: sector 0 of track 1
                                "16"       // 80 tracks, 2 sides
                                "00"       // no files
                                "F0 09"    // 2544 free sectors: 159 tracks of 16
                                "10"       // the TR-DOS mark
                                "00 00"
                                "20 20 20 20 20 20 20 20 20"  // password area
                                "00 | 00"                     // no deleted files
                                "20 20 20 20 20 20 20 20"));  // label
    EXPECT_EQ(hex(system_sector(disk.bytes())), hex(expected));
    EXPECT_EQ(disk.bytes().find_first_not_of('\0', 2304), std::string::npos) << "all else is zeros";
    EXPECT_EQ(read_medium(disk.bytes(), read_trd_files).list.count, 0u);
}

// A file written reads back as written, and every other file as it was.
TEST(TrdosWrite, AddsAndReplaces)
{
    written disk = blank_trd();
    const std::string a(300, 'a'), b(256, 'b'), c = RECORDS, c2(600, 'C'), a2(10, 'A');
    EXPECT_EQ(disk.put("A", a), "");
    EXPECT_EQ(disk.put("B.C", b), "");
    EXPECT_EQ(disk.put("c", c), "");
    EXPECT_EQ(disk.put("c", c2), "") << "the last file: in place";
    EXPECT_EQ(catalogue_of(disk.bytes()), (std::vector<std::string>{"A.C 33975 300 2 at 0/1", "B.C 33975 256 1 at 2/1",
                                                                    "c.C 33975 600 3 at 3/1"}));
    EXPECT_EQ(disk.put("A", a2), "") << "not the last: deleted, and the new one at the end";
    EXPECT_EQ(catalogue_of(disk.bytes()), (std::vector<std::string>{"B.C 33975 256 1 at 2/1", "c.C 33975 600 3 at 3/1",
                                                                    "A.C 33975 10 1 at 6/1"}));
    const std::string sector = system_sector(disk.bytes());
    EXPECT_EQ(hex(sector.substr(225, 6)), hex(bytes_of("07 | 01 | 16 | 04 | E9 09")))
        << "first free 7/1, 4 files with the deleted one, 2544 - 7 free";
    EXPECT_EQ(sector[244], 1) << "one deleted";
    const read_medium back(disk.bytes(), read_trd_files);
    EXPECT_EQ(back.data(0), b);
    EXPECT_EQ(back.data(1), c2);
    EXPECT_EQ(back.data(2), a2);
}

// Another tool may leave two live files of one name (scl2trd of an archive
// that holds both): a replace leaves none of them, so that the name gives the
// new file; the last file on the disk is still rewritten in place.
TEST(TrdosWrite, ReplacesEveryLiveFileOfTheName)
{
    const std::string a(300, 'a'), b(256, 'b'), c(20, 'c'), a2(10, 'A');
    struct twice {
        const char* what;
        bool another_after;  // a file after the two, so that neither is the last
        std::vector<std::string> catalogue;
        char deleted;
    } const cases[] = {
        {"the second the last file: in place, the first deleted", false, {"A.C 33975 10 1 at 2/1"}, 1},
        {"neither the last: both deleted, the new one at the end", true,
         {"c.C 33975 20 1 at 3/1", "A.C 33975 10 1 at 4/1"}, 2},
    };
    for (const twice& t : cases) {
        SCOPED_TRACE(t.what);
        written disk = blank_trd();
        ASSERT_EQ(disk.put("A", a), "");
        ASSERT_EQ(disk.put("B", b), "");
        if (t.another_after) {
            ASSERT_EQ(disk.put("c", c), "");
        }
        disk.room[16] = 'A';  // B renamed: two live files called A
        EXPECT_EQ(disk.put("A", a2), "");
        EXPECT_EQ(catalogue_of(disk.bytes()), t.catalogue);
        EXPECT_EQ(system_sector(disk.bytes())[244], t.deleted) << "deleted files";
        const read_medium back(disk.bytes(), read_trd_files);
        EXPECT_EQ(back.data(back.list.count - 1), a2);
    }
}

// A catalogue that another tool cut short may hold a stale entry after its end
// mark: a new entry is followed by the end mark, so that the stale file never
// comes back.
TEST(TrdosWrite, ANewEntryEndsTheCatalogueOverAStaleOne)
{
    written disk = blank_trd();
    ASSERT_EQ(disk.put("A", std::string(300, 'a')), "");
    put(disk.room, 32, bytes_of("67 68 6F 73 74 20 20 20 | 43 | 00 00 | 01 00 | 01 | 05 | 01"));  // "ghost", after the end mark
    ASSERT_EQ(catalogue_of(disk.bytes()), std::vector<std::string>{"A.C 33975 300 2 at 0/1"});
    EXPECT_EQ(disk.put("B", "b"), "");
    EXPECT_EQ(catalogue_of(disk.bytes()), (std::vector<std::string>{"A.C 33975 300 2 at 0/1", "B.C 33975 1 1 at 2/1"}));
    EXPECT_EQ(disk.room[32], '\0') << "the end mark after B";
}

TEST(TrdosWrite, AnImageThatEndsEarlyGrowsToHoldTheFile)
{
    std::string image = small_trd();
    written disk{image + std::string(trd::IMAGE_SIZE - image.size(), '\0'), image.size(), write_trd_file};
    EXPECT_EQ(disk.put("big", std::string(4000, 'x')), "");
    EXPECT_EQ(disk.size, (20u + 16) * 256) << "sector 4 of track 1 on, 16 sectors";
    const read_medium back(disk.bytes(), read_trd_files);
    ASSERT_EQ(back.list.count, 3u);
    EXPECT_EQ(back.data(0), RECORDS);
    EXPECT_EQ(back.data(2), std::string(4000, 'x'));
}

TEST(TrdosWrite, RefusesAFullDiskOrCatalogueAndLeavesItAsItWas)
{
    written small = blank_trd();
    small.room[2048 + 227] = 0x19;  // 40 tracks, 1 side: 39 tracks of 16 free
    small.room.replace(2048 + 229, 2, bytes_of("70 02"));
    small.size = 40 * 4096;
    EXPECT_EQ(small.put("most", std::string(255 * 256, 'm')), "");
    EXPECT_EQ(small.put("more", std::string(255 * 256, 'm')), "");
    EXPECT_EQ(small.put("rest", std::string(114 * 256, 'r')), "") << "624 sectors in all";
    const std::string full = small.bytes();
    EXPECT_EQ(small.put("one", "x"), "left as it was: the disk is full");
    EXPECT_EQ(small.put("most", "x"), "left as it was: the disk is full") << "a deleted file's sectors stay used";
    EXPECT_EQ(small.put("rest", std::string(114 * 256, 'R')), "") << "the last file: its own sectors";
    EXPECT_EQ(small.put("rest", std::string(115 * 256, 'R')), "left as it was: the disk is full");
    EXPECT_TRUE(small.bytes().substr(0, 4096) == full.substr(0, 4096));

    written many = blank_trd();
    for (int i = 0; i < 128; ++i)
        ASSERT_EQ(many.put(("f" + std::to_string(i % 100)).c_str(), "x"), "") << i;  // f0-f27 again: 28 deleted
    const std::string catalogue_full = many.bytes();
    EXPECT_EQ(many.put("new", "x"), "left as it was: catalogue full (128 entries, 28 deleted): compact the disk first");
    EXPECT_EQ(many.put("f0", "x"), "left as it was: catalogue full (128 entries, 28 deleted): compact the disk first");
    EXPECT_EQ(many.put("f27", "y"), "") << "the last file, in place";
    EXPECT_EQ(catalogue_full.size(), many.bytes().size());
}

TEST(TrdosWrite, RefusesADamagedDisk)
{
    struct refusal {
        const char* what;
        std::size_t at;
        std::string bytes;
        const char* text;
    };
    const refusal cases[] = {
        {"no TR-DOS mark", 2048 + 231, bytes_of("00"), "not a TR-DOS disk image"},
        {"a file past the end", 32 + 15, bytes_of("02"),
         "damaged disk: catalogue entry 3 \"loader  \" runs past the end of the image"},
        {"more files counted", 2048 + 228, bytes_of("04"), "damaged disk: its system sector counts 4 files, its catalogue 3"},
        {"the first free sector in a file", 2048 + 225, bytes_of("03"),
         "damaged disk: its system sector's first free sector lies inside a file"},
    };
    for (const refusal& c : cases) {
        SCOPED_TRACE(c.what);
        std::string image = small_trd();
        put(image, c.at, c.bytes);
        written disk{image + std::string(trd::IMAGE_SIZE - image.size(), '\0'), image.size(), write_trd_file};
        EXPECT_EQ(std::string(check_trd_write(as_bytes(image)).text), c.text);
        EXPECT_EQ(disk.put("new", "x"), c.text);
        EXPECT_TRUE(disk.bytes() == image);
    }
}

TEST(TrdosWrite, ArchivesAddAndReplaceAndKeepTheirSum)
{
    written archive = new_scl();
    EXPECT_EQ(archive.put("prog", RECORDS), "");
    EXPECT_EQ(archive.put("loader", std::string(300, 'l')), "");
    EXPECT_EQ(archive.put("prog", std::string(600, 'p')), "") << "in its place";
    const read_medium back(archive.bytes(), read_scl_files);
    EXPECT_EQ(back.fault(), "");
    EXPECT_EQ(back.names, (std::vector<std::string>{"prog.C 33975 600 3", "loader.C 33975 300 2"}));
    EXPECT_EQ(std::string(back.list.warning.text), "");
    EXPECT_EQ(back.data(0), std::string(600, 'p'));
    EXPECT_EQ(back.data(1), std::string(300, 'l'));
    EXPECT_EQ(archive.size, 9u + 2 * 14 + 5 * 256 + 4);

    std::string bad = archive.bytes();
    bad[40] ^= 1;
    written damaged{bad + std::string(SCL_WRITE_ROOM, '\0'), bad.size(), write_scl_file};
    EXPECT_EQ(damaged.put("x", "x"), "damaged archive: its sum fails");
    EXPECT_TRUE(damaged.bytes() == bad);
    written other{std::string("SINCLAI") + std::string(SCL_WRITE_ROOM, '\0'), 7, write_scl_file};
    EXPECT_EQ(other.put("x", "x"), "not an .scl archive");
}

TEST(TrdosWrite, ArchivesHoldWhatADiskHolds)
{
    written archive = new_scl();
    archive.room.resize(3 * 1024 * 1024);
    for (int i = 0; i < 9; ++i)
        ASSERT_EQ(archive.put(("f" + std::to_string(i)).c_str(), std::string(255 * 256, 'f')), "");
    EXPECT_EQ(archive.put("last", std::string(249 * 256, 'l')), "") << "2544 sectors";
    EXPECT_EQ(archive.put("more", "x"), "left as it was: the disk is full");
    EXPECT_EQ(archive.put("last", std::string(249 * 256, 'L')), "");

    written many = new_scl();
    for (int i = 0; i < 128; ++i)
        ASSERT_EQ(many.put(("f" + std::to_string(i)).c_str(), "x"), "") << i;
    EXPECT_EQ(many.put("new", "x"), "left as it was: catalogue full (128 entries, 0 deleted): compact the disk first");
    EXPECT_EQ(many.put("f5", "y"), "");
}

TEST(TrdosWrite, AHobetaHeader)
{
    std::uint8_t header[hobeta::HEADER_SIZE];
    fill_hobeta_header(header, name_of("prog"), RECORDS.size());
    EXPECT_EQ(hex(string_of(header)), hex(small_hobeta().substr(0, 17)));
}

TEST(TrdosWrite, NamesAsTyped)
{
    struct name_case {
        const char* typed;
        const char* refusal;
        const char* field;  // the 8 bytes stored
    };
    const name_case cases[] = {
        {"prog", "", "prog    "},
        {"Prog.C", "", "Prog    "},
        {"a b.c.C", "", "a b.c   "},
        {"12345678", "", "12345678"},
        {"x.c", "the type must be C, a code file", ""},
        {"x.GEN", "the type must be C, a code file", ""},
        {"x.", "the type must be C, a code file", ""},
        {"123456789", "the name must be 1 to 8 characters", ""},
        {".C", "the name must be 1 to 8 characters", ""},
        {"", "the name must be 1 to 8 characters", ""},
        {"#1", "'#' is not allowed at the start of a file name", ""},
        {"a\tb", "byte 0x09 is not allowed in a file name", ""},
        {"caf\xC3\xA9", "byte 0xC3 is not allowed in a file name", ""},
    };
    for (const name_case& c : cases) {
        SCOPED_TRACE(c.typed);
        trdos_name name{};
        EXPECT_EQ(std::string(parse_trdos_name(c.typed, name).text), c.refusal);
        if (*c.refusal == '\0') {
            EXPECT_EQ(string_of({name.field, 8}), c.field);
        }
    }
}

// scl2trd (fuse-emulator-utils) puts an archive's files on a blank disk as
// TR-DOS would: our disk after the same writes matches it file for file and in
// its system sector, but for the label; a replace leaves a deleted entry, which
// scl2trd copies but does not count as deleted.
TEST(TrdosWrite, DisksMatchWhatScl2trdMakesOfAnArchive)
{
    scratch_dir dir;
    if (run_in(dir, "scl2trd --version >/dev/null 2>&1").status != 0)
        GTEST_SKIP() << "scl2trd is not installed (Debian package fuse-emulator-utils)";
    written disk = blank_trd();
    written archive = new_scl();
    const std::pair<const char*, std::string> files[] = {
        {"one", RECORDS}, {"two", std::string(513, '2')}, {"three.C", std::string(256, '3')}, {"three", std::string(10, 't')}};
    for (const auto& [typed, data] : files) {
        ASSERT_EQ(disk.put(typed, data), "");
        ASSERT_EQ(archive.put(typed, data), "");
    }
    // "one" again: the old entry is deleted on the disk; the archive gets it as a deleted entry too
    ASSERT_EQ(disk.put("one", std::string(700, '1')), "");
    written with_deleted = archive;
    ASSERT_EQ(with_deleted.put("ONE", std::string(700, '1')), "");
    with_deleted.room[9] = 0x01;  // entry 1, "one", deleted
    with_deleted.room[9 + 3 * 14] = 'o';  // entry 4, "ONE", becomes "one"
    with_deleted.room[9 + 3 * 14 + 1] = 'n';
    with_deleted.room[9 + 3 * 14 + 2] = 'e';
    const std::size_t sum_at = with_deleted.size - 4;
    const std::uint32_t sum = sum_scl(as_bytes(with_deleted.room.substr(0, sum_at)));
    for (int i = 0; i < 4; ++i)
        with_deleted.room[sum_at + i] = static_cast<char>(sum >> (8 * i));

    struct comparison {
        const char* what;
        std::string ours;
        std::string archive;
    };
    written before_replace = blank_trd();
    for (const auto& [typed, data] : files)
        before_replace.put(typed, data);
    const comparison cases[] = {{"after adds and a replace of the last file", before_replace.bytes(), archive.bytes()},
                                {"after a replace of another file", disk.bytes(), with_deleted.bytes()}};
    for (const comparison& c : cases) {
        SCOPED_TRACE(c.what);
        write_file(dir / "in.scl", c.archive);
        ASSERT_EQ(run_in(dir, "rm -f out.trd && scl2trd in.scl out.trd").status, 0);
        const std::string theirs = read_file(dir / "out.trd");
        EXPECT_EQ(catalogue_of(c.ours), catalogue_of(theirs));
        std::string our_sector = system_sector(c.ours), their_sector = system_sector(theirs);
        for (std::string* s : {&our_sector, &their_sector}) {
            s->replace(245, 8, "label   ");
            (*s)[244] = 0;  // scl2trd counts no deleted file
        }
        EXPECT_EQ(hex(our_sector), hex(their_sector));
        const read_medium from_archive(c.archive, read_scl_files);
        EXPECT_EQ(read_medium(theirs, read_trd_files).names, from_archive.names);
    }
}

}  // namespace
