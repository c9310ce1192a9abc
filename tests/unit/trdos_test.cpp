// The TR-DOS media over bytes in memory: a .trd image's catalogue and system
// sector, an .scl archive and its sum, a Hobeta file; damage reported after the
// files before it, and every prefix read cleanly.
#include "trdos_files.h"
#include "trdos_layouts.h"

#include "scratch.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

std::span<const std::uint8_t> as_bytes(const std::string& s)
{
    return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}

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
            names.push_back(std::string(show_trdos_file_name(f).text) + " " + std::to_string(f.trdos_start) + " "
                            + std::to_string(f.length) + " " + std::to_string(f.trdos_sectors));
        }
    }
    ~read_medium() { release_medium_files(list); }
    std::string fault() const { return list.fault.text; }
    std::string data(std::size_t i) const
    {
        const medium_file& f = list.files[i];
        return std::string(reinterpret_cast<const char*>(f.records.data()), f.length);
    }
};

TEST(TrdosRead, ListsTheLiveFilesUpToTheEndMark)
{
    const read_medium trd(small_trd(), read_trd_files);
    EXPECT_EQ(trd.fault(), "");
    EXPECT_EQ(trd.names, (std::vector<std::string>{"prog.C 33975 12 1", "loader.B 288 16 2"}));
    EXPECT_EQ(trd.data(0), RECORDS);
    EXPECT_TRUE(is_trdos_gens_source(trd.list.files[0]));
    EXPECT_FALSE(is_trdos_gens_source(trd.list.files[1]));
    EXPECT_EQ(trd.list.files[1].trdos_first_sector, 2);
    EXPECT_EQ(trd.list.files[1].trdos_first_track, 1);
}

TEST(TrdosRead, ReadsAnArchiveAndAHobetaFile)
{
    const read_medium scl(small_scl(), read_scl_files);
    EXPECT_EQ(scl.fault(), "");
    EXPECT_EQ(scl.names, (std::vector<std::string>{"prog.C 33975 12 1", "loader.B 288 16 2"}));
    EXPECT_EQ(scl.data(0), RECORDS);
    EXPECT_FALSE(scl.list.files[0].trdos_sum_fails);

    const read_medium hobeta(small_hobeta(), read_hobeta_file);
    EXPECT_EQ(hobeta.fault(), "");
    EXPECT_EQ(hobeta.names, std::vector<std::string>{"prog.C 33975 12 1"});
    EXPECT_TRUE(hobeta.list.files[0].intact);
    EXPECT_TRUE(is_trdos_gens_source(hobeta.list.files[0]));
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
    EXPECT_TRUE(scl.list.files[0].trdos_sum_fails);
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
    dotted.trdos_type = 'C';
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
