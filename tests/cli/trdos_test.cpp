// srcpack -trd, -scl and -hobeta as processes: the bytes they write, the
// disks scl2trd makes of our archives, and the image kept as -dsk keeps one:
// refused or left as it was on every failure, runs at once all landing.
#include "scratch.h"

#include <gtest/gtest.h>

#include <string>

namespace {

const std::string srcpack = srcpack_command();

const std::string source = "\tRET\n";
const std::string records = bytes_of("01 00 | 09 52 45 54 | 0D");  // line 1, TAB RET, end

bool has_scl2trd(const scratch_dir& dir) { return run_in(dir, "scl2trd --version").status == 0; }

#define SKIP_WITHOUT_SCL2TRD(dir)                                                                     \
    if (!has_scl2trd(dir))                                                                            \
    GTEST_SKIP() << "scl2trd is not installed (Debian package fuse-emulator-utils)"

TEST(SrcpackTrdos, WritesACodeFileOnABlankDisk)
{
    scratch_dir dir;
    const run_result r = run_in(dir, srcpack + " -trd d.trd prog", source);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "\nConverting to file: d.trd\nWriting to TR-DOS disk\n\tRET\n");
    const std::string image = read_file(dir / "d.trd");
    ASSERT_EQ(image.size(), 655360u) << "80 tracks, 2 sides";
    EXPECT_EQ(hex(image.substr(0, 17)), hex(bytes_of("70 72 6F 67 20 20 20 20"  // "prog    "
                                                      "43 | B7 84 | 07 00"        // 'C', start 33975, 7 bytes
                                                      "01 | 00 | 01"              // 1 sector, sector 0 of track 1
                                                      "00")));                    // the catalogue's end
    EXPECT_EQ(hex(image.substr(2048 + 225, 28)),
              hex(bytes_of("01 | 01"    // first free: sector 1 of track 1
                           "16"         // 80 tracks, 2 sides
                           "01"         // 1 file
                           "EF 09"      // 2543 free sectors
                           "10 | 00 00"  // the TR-DOS mark
                           "20 20 20 20 20 20 20 20 20 | 00"  // password area
                           "00"                               // no deleted files
                           "20 20 20 20 20 20 20 20")));      // label
    EXPECT_EQ(hex(image.substr(4096, 256)), hex(records + std::string(256 - records.size(), '\0')));
}

TEST(SrcpackTrdos, WritesAHobetaFileNamedAfterItsPath)
{
    scratch_dir dir;
    struct named {
        const char* path;
        const char* name;  // as the header holds it
        const char* checksum;
    };
    const named cases[] = {
        {"prog.$C", "70 72 6F 67 20 20 20 20", "27 C2"},     // "prog    ": the extension goes
        {"sub/prog", "70 72 6F 67 20 20 20 20", "27 C2"},    // and the folder
        {"longname.$C", "6C 6F 6E 67 6E 61 6D 65", "40 DC"},  // "longname": 8 bytes, the most
    };
    ASSERT_EQ(run_in(dir, "mkdir sub").status, 0);
    for (const named& c : cases) {
        SCOPED_TRACE(c.path);
        const run_result r = run_in(dir, srcpack + " -hobeta '" + c.path + "'", source);
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(hex(read_file(dir / c.path)), hex(bytes_of(std::string(c.name) + "43 | B7 84 | 07 00"  // 'C', 33975, 7 bytes
                                                             "00 | 01"  // 0, 1 sector
                                                             + c.checksum)
                                                    + records + std::string(256 - records.size(), '\0')));
    }
}

// A Hobeta file's name follows the rule of a name on a TR-DOS disk, whether
// -n gives it or FILE (without its folder, drive and last extension) does.
TEST(SrcpackTrdos, HobetaNamesFollowTheRuleOfADiskName)
{
    struct name_case {
        const char* what;
        std::string args;  // before FILE
        std::string path;
        std::string name;     // the header's first 8 bytes; empty: refused
        std::string message;  // after "srcpack: PATH: ", when refused; empty: not compared
        std::string made = "";  // the file's name here, where it is not path
    } const cases[] = {
        {"-n as it stands, its dots its own", "-n prog.C", "h.$C", "prog.C  ", ""},
        {"-n in place of a name FILE could not give", "-n ok", "much-too-long.$C", "ok      ", ""},
        {"the last extension goes, a dot before it stays", "", "a.b.$C", "a.b     ", ""},
        {"-n with a control byte", "-n $'\\''\\e[2J#x'\\''", "h.$C", "", ""},
        {"-n of '#' first", "-n \\#x", "h.$C", "", "can't name the Hobeta file #x: '#' is not allowed at the start of a file name"},
        {"-n empty", "-n \"\"", "h.$C", "", "can't name the Hobeta file : the name must be 1 to 8 characters"},
        {"FILE of 9 bytes", "", "ninechars.$C", "",
         "can't take the Hobeta file's name from it: the name must be 1 to 8 characters: give one with -n NAME"},
        {"FILE with a byte outside ASCII", "", "caf\xC3\xA9.$C", "",
         "can't take the Hobeta file's name from it: byte 0xC3 is not allowed in a file name: give one with -n NAME"},
        {"FILE of '#' first", "", "#1.$C", "",
         "can't take the Hobeta file's name from it: '#' is not allowed at the start of a file name: give one with -n NAME"},
        {"FILE of an extension alone", "", ".$C", "",
         "can't take the Hobeta file's name from it: the name must be 1 to 8 characters: give one with -n NAME"},
        // a drive is a Windows matter; elsewhere Z: is a part of the name
        {"FILE after a drive", "", "Z:prog.$C", testing_foreign_build() ? "prog    " : "Z:prog  ", "",
         testing_foreign_build() ? "prog.$C" : "Z:prog.$C"},
    };
    for (const name_case& c : cases) {
        SCOPED_TRACE(c.what);
        scratch_dir dir;
        const run_result r = run_in(dir, "bash -c '" + srcpack + " -q " + c.args + " -hobeta \"$0\"' '" + c.path + "'", source);
        EXPECT_EQ(r.status, c.name.empty() ? 1 : 0) << r.err;
        if (c.name.empty()) {
            EXPECT_EQ(run_in(dir, "ls").out, "") << "no file made";
            if (!c.message.empty()) {
                EXPECT_EQ(r.err, srcpack + ": " + c.path + ": " + c.message + "\n");
            }
            continue;
        }
        EXPECT_EQ(read_file(dir / (c.made.empty() ? c.path : c.made)).substr(0, 9), c.name + "C");
    }
}

// What does not fit one TR-DOS file: a Hobeta file holds what fits where it is
// written in place (another hard link), as the other containers do, and is
// otherwise left as it was, as an image is, as -dsk leaves one.
TEST(SrcpackTrdos, ASourceTooLargeForOneFile)
{
    scratch_dir dir;
    const std::string lines(21761, '\n');  // 3 bytes each: 65283
    const run_result hobeta = run_in(dir, ": > big.C && ln big.C link && " + srcpack
                                              + " -hobeta big.C 2> err; s=$?; grep -a warning err; exit $s", lines);
    EXPECT_EQ(hobeta.status, 1);
    EXPECT_EQ(hobeta.out, "\a warning : a Hobeta file can only hold max 65280 bytes of source, the rest is not converted\n");
    EXPECT_EQ(read_file(dir / "big.C").size(), 17u + 65280);
    const run_result kept = run_in(dir, srcpack + " -hobeta kept.C", lines);
    EXPECT_EQ(kept.status, 1);
    EXPECT_TRUE(kept.err.ends_with("rest is not converted\n" + srcpack
                                   + ": kept.C: left as it was: the source does not fit one Hobeta file\n"));
    EXPECT_FALSE(std::filesystem::exists(dir / "kept.C"));
    for (const char* option : {"-trd", "-scl"}) {
        SCOPED_TRACE(option);
        ASSERT_EQ(run_in(dir, srcpack + " " + option + " image OLD 2>/dev/null", source).status, 0);
        const std::string old_image = read_file(dir / "image");
        const run_result r = run_in(dir, srcpack + " " + option + " image NEW", lines);
        EXPECT_EQ(r.status, 1);
        EXPECT_TRUE(r.err.ends_with("rest is not converted\n" + srcpack
                                    + ": image: left as it was: the source does not fit one TR-DOS file\n"))
            << r.err.substr(r.err.size() - 200);
        EXPECT_TRUE(read_file(dir / "image") == old_image);
        std::filesystem::remove(dir / "image");
    }
}

// An archive of our making, through scl2trd, is the disk srcpack -trd writes of
// the same files: catalogue and system sector alike, the label aside.
TEST(SrcpackTrdos, ArchivesBecomeTheDisksWeWrite)
{
    scratch_dir dir;
    SKIP_WITHOUT_SCL2TRD(dir);
    write_file(dir / "long.asm", std::string(800, 'x') + "\n");  // 11 pieces of 79 bytes: 4 sectors
    // the last file replaced: in its place on the disk as in the archive
    write_file(dir / "in", source);
    const char* writes[] = {"one < long.asm", "two.C < /dev/null", "Three < long.asm", "Three < in"};
    for (const char* w : writes)
        ASSERT_EQ(run_in(dir, srcpack + " -scl a.scl " + w + " 2>/dev/null && " + srcpack + " -trd a.trd " + w
                                  + " 2>/dev/null").status, 0) << w;
    ASSERT_EQ(run_in(dir, "scl2trd a.scl b.trd").status, 0);
    std::string ours = read_file(dir / "a.trd"), theirs = read_file(dir / "b.trd");
    ASSERT_EQ(theirs.size(), ours.size());
    ours.replace(2048 + 245, 8, "label   ");
    theirs.replace(2048 + 245, 8, "label   ");
    EXPECT_EQ(hex(ours.substr(0, 2304)), hex(theirs.substr(0, 2304))) << "catalogue and system sector";
    // the sectors of the files, up to the first free one; a file rewritten shorter leaves its old bytes after it
    const auto at = [&theirs](std::size_t i) { return static_cast<unsigned char>(theirs[i]); };
    const std::size_t end = (at(2048 + 226) * 16u + at(2048 + 225)) * 256;
    EXPECT_TRUE(ours.substr(4096, end - 4096) == theirs.substr(4096, end - 4096)) << "the files' sectors";
}

// As with -dsk, an image a replace would spoil is refused before the input is
// read, and a write that cannot land leaves the image exactly as it was.
TEST(SrcpackTrdos, ImagesAreRefusedOrLeftAsTheyWere)
{
    struct refusal {
        const char* what;
        const char* option;
        const char* stage;  // run after srcpack has written OLD to image
        const char* name;
        const char* message;  // after "srcpack: image: "
        bool posix_only = false;  // links and mode bits: this system's matters
    };
    const refusal cases[] = {
        {"a second hard link", "-trd", "ln image other", "NEW", "has 2 links: replacing it would part it from the others", true},
        {"no write bits", "-scl", "chmod a-w image", "NEW", "the image is read-only", true},
        {"a link to nothing", "-trd", "rm image && ln -s gone image", "NEW", "a symbolic link to nothing", true},
        {"not a disk", "-trd", "echo x > image", "NEW", "not a TR-DOS disk image"},
        {"not an archive", "-scl", "echo x > image", "NEW", "not an .scl archive"},
        {"a type other than C", "-trd", "true", "NEW.B", "can't name a file NEW.B on the disk: the type must be C, a code file"},
        {"a name too long", "-scl", "true", "NINECHARS", "can't name a file NINECHARS on the disk: the name must be 1 to 8 characters"},
        {"a damaged catalogue", "-trd", "printf '\\002' | dd of=image bs=1 seek=2276 conv=notrunc 2>/dev/null", "NEW",
         "damaged disk: its system sector counts 2 files, its catalogue 1"},
        {"a sum that fails", "-scl", "printf x | dd of=image bs=1 seek=30 conv=notrunc 2>/dev/null", "NEW",
         "damaged archive: its sum fails"},
        {"no free sector", "-trd", "printf '\\0\\0' | dd of=image bs=1 seek=2277 conv=notrunc 2>/dev/null", "NEW",
         "left as it was: the disk is full"},
    };
    for (const refusal& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.posix_only && testing_foreign_build())
            continue;
        scratch_dir dir;
        ASSERT_EQ(run_in(dir, srcpack + " " + c.option + " image OLD 2>/dev/null && " + c.stage, source).status, 0);
        const std::string before = run_in(dir, "ls -l | sed -n 's/.*:[0-9][0-9] //p'; cat image 2>/dev/null | md5sum").out;
        const run_result r = run_in(dir, srcpack + " " + c.option + " image " + c.name, source);
        EXPECT_EQ(r.status, 1);
        EXPECT_TRUE(r.err.ends_with(srcpack + ": image: " + c.message + "\n")) << r.err;
        EXPECT_EQ(run_in(dir, "ls -l | sed -n 's/.*:[0-9][0-9] //p'; cat image 2>/dev/null | md5sum").out, before);
    }
}

TEST(SrcpackTrdos, ACatalogueFullOfFilesIsLeftAsItWas)
{
    scratch_dir dir;
    if (testing_foreign_build())
        GTEST_SKIP() << "128 runs to fill the catalogue: the unit tests fill one in memory";
    ASSERT_EQ(run_in(dir, "for f in $(seq 127); do " + srcpack + " -trd d.trd F$f < /dev/null 2>/dev/null || exit 1; done; "
                          + srcpack + " -trd d.trd F1 2>/dev/null",  // F1 again: the old one deleted
                     source).status, 0);
    const std::string full = read_file(dir / "d.trd");
    const run_result r = run_in(dir, srcpack + " -trd d.trd NEW", source);
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(r.err.ends_with(srcpack + ": d.trd: left as it was: catalogue full (128 entries, 1 deleted): compact the disk first\n"))
        << r.err;
    EXPECT_TRUE(read_file(dir / "d.trd") == full);
    EXPECT_EQ(run_in(dir, srcpack + " -trd d.trd F1 2>/dev/null", source + source).status, 0) << "the last file, in place";
}

// Two live files of one name, as another tool may leave them (scl2trd of an
// archive that holds both): a replace leaves the new text alone under the name.
TEST(SrcpackTrdos, AReplaceLeavesNoOtherFileOfTheName)
{
    const std::string srcunpack = srcunpack_command();
    for (const char* after : {"", "c"}) {  // the second the last file, or a file after both
        SCOPED_TRACE(after);
        scratch_dir dir;
        ASSERT_EQ(run_in(dir, "echo OLD1 | " + srcpack + " -q -trd d.trd a && echo OLD2 | " + srcpack + " -q -trd d.trd b"
                                  + (*after != '\0' ? " && echo C | " + srcpack + " -q -trd d.trd c" : std::string())
                                  + " && printf a | dd of=d.trd bs=1 seek=16 conv=notrunc 2>/dev/null").status, 0);
        ASSERT_EQ(run_in(dir, srcpack + " -q -trd d.trd a", "NEW\n").status, 0);
        const run_result r = run_in(dir, srcunpack + " d.trd a");
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.out, "NEW\n");
        const run_result list = run_in(dir, srcunpack + " -l d.trd | grep -c '\"a       \"'");
        EXPECT_EQ(list.out, "1\n");
    }
}

// Runs at once take turns under the lock that -dsk takes: every file lands.
TEST(SrcpackTrdos, RunsAtOnceAllLand)
{
    scratch_dir dir;
    for (const char* option : {"-trd", "-scl"}) {
        SCOPED_TRACE(option);
        const run_result r = run_in(dir, "for i in 1 2 3 4 5 6 7 8; do " + srcpack + " " + option
                                             + " image F$i 2>/dev/null & done; wait; ls", source);
        EXPECT_EQ(r.out, "image\n");
        // each name once in the catalogue, in some order
        const std::string image = read_file(dir / "image");
        for (int i = 1; i <= 8; ++i)
            EXPECT_NE(image.find("F" + std::to_string(i) + "      C"), std::string::npos) << i;
        std::filesystem::remove(dir / "image");
    }
}

}  // namespace

namespace {

const std::string srcunpack = srcunpack_command();

// A disk, an archive and a Hobeta file of a loader (BASIC, whatever it holds),
// the source and another code file, as srcpack writes the code files.
struct trdos_media {
    scratch_dir dir;
    trdos_media()
    {
        write_file(dir / "prog.asm", "START\tLD A,1\n\tRET\n");
        write_file(dir / "data.asm", "");
        for (const char* option : {"-trd d.trd", "-scl a.scl"})
            for (const char* name : {"loader", "prog", "data"})
                EXPECT_EQ(run_in(dir, srcpack + " " + option + " " + name + " < " + (std::string(name) == "data" ? "data" : "prog")
                                          + ".asm 2>/dev/null").status, 0);
        // "loader" becomes a BASIC program: its type letter, in the catalogue and in the archive
        EXPECT_EQ(run_in(dir, "printf B | dd of=d.trd bs=1 seek=8 conv=notrunc 2>/dev/null").status, 0);
        EXPECT_EQ(run_in(dir, srcpack + " -hobeta prog.C < prog.asm 2>/dev/null").status, 0);
    }
};

const std::string text = "START\tLD\tA,1\n\tRET\n";

TEST(SrcunpackTrdos, ListsAndPrintsWhatSrcpackWrote)
{
    trdos_media m;
    const run_result list = run_in(m.dir, srcunpack + " -l d.trd");
    EXPECT_EQ(list.status, 0) << list.err;
    EXPECT_EQ(list.out, "#1   \"loader  \" B    33975     22    1\n"
                        "#2   \"prog    \" C    33975     22    1  GENS source by content\n"
                        "#3   \"data    \" C    33975      0    0\n");
    struct chosen {
        const char* media;
        const char* name;
        int status;
        const char* out;
        const char* err_end;
    };
    const chosen cases[] = {
        {"d.trd", "", 0, text.c_str(), "TR-DOS disk\n\n"},
        {"d.trd", "prog", 0, text.c_str(), "\n"},
        {"d.trd", "'prog    .C'", 0, text.c_str(), "\n"},
        {"d.trd", "PROG", 1, "", ": d.trd: no file called PROG on the disk; srcunpack -l d.trd lists its files\n"},
        {"d.trd", "loader", 1, text.c_str(), ": warning: d.trd: file #1 \"loader.B\" is not GENS source (BASIC)\n"},
        {"d.trd", "'#3'", 1, "", ": warning: d.trd: file #3 \"data.C\" is not GENS source (code)\n"},
        {"a.scl", "", 0, text.c_str(), "SCL archive\n\n"},
        {"a.scl", "loader.C", 0, text.c_str(), "\n"},
        {"prog.C", "", 0, text.c_str(), "Hobeta\n\n"},
    };
    for (const chosen& c : cases) {
        SCOPED_TRACE(std::string(c.media) + " " + c.name);
        const run_result r = run_in(m.dir, srcunpack + " " + c.media + " " + c.name);
        EXPECT_EQ(r.status, c.status);
        EXPECT_EQ(r.out, c.out);
        EXPECT_TRUE(r.err.ends_with(c.err_end)) << r.err;
    }
}

// A TR-DOS name may spell another medium's signature: what srcpack wrote under
// it reads back as the disk or Hobeta file it is.
TEST(SrcunpackTrdos, AFirstNameThatSpellsASignatureIsStillTheName)
{
    scratch_dir dir;
    write_file(dir / "prog.asm", "START\tLD A,1\n\tRET\n");
    for (const char* name : {"ZXF1prog", "ZXF1", "SINCLAIR", "PLUS3DOS", "ZXST", "PZXT", "MV - CPC"}) {
        SCOPED_TRACE(name);
        const std::string quoted = std::string("'") + name + "'";
        ASSERT_EQ(run_in(dir, "rm -f d.trd h.C && " + srcpack + " -q -trd d.trd " + quoted + " < prog.asm && " + srcpack
                                  + " -q -n " + quoted + " -hobeta h.C < prog.asm").status, 0);
        const std::string padded = (std::string(name) + "        ").substr(0, 8);
        for (const auto& [medium, word] : {std::pair{"d.trd", "TR-DOS disk\n"}, {"h.C", "Hobeta\n"}}) {
            const run_result print = run_in(dir, srcunpack + " " + medium);
            EXPECT_EQ(print.status, 0) << print.err;
            EXPECT_EQ(print.out, text);
            EXPECT_TRUE(print.err.ends_with(std::string(word) + "\n")) << print.err;
            const run_result list = run_in(dir, srcunpack + " -l " + medium);
            EXPECT_EQ(list.status, 0) << list.err;
            EXPECT_EQ(list.out, "#1   \"" + padded + "\" C    33975     22    1  GENS source by content\n");
        }
    }
}

// scl2trd's disk of our archive reads as the archive: the same list and text.
TEST(SrcunpackTrdos, ReadsWhatScl2trdMakesOfOurArchive)
{
    trdos_media m;
    SKIP_WITHOUT_SCL2TRD(m.dir);
    ASSERT_EQ(run_in(m.dir, "scl2trd a.scl fuse.trd").status, 0);
    const run_result archive = run_in(m.dir, srcunpack + " -l a.scl"), disk = run_in(m.dir, srcunpack + " -l fuse.trd");
    EXPECT_EQ(disk.status, 0) << disk.err;
    EXPECT_EQ(disk.out, archive.out);
    EXPECT_EQ(run_in(m.dir, srcunpack + " fuse.trd data").out, "");
    EXPECT_EQ(run_in(m.dir, srcunpack + " fuse.trd").out, text);
}

TEST(SrcunpackTrdos, AFailingSumWarnsAfterTheText)
{
    trdos_media m;
    ASSERT_EQ(run_in(m.dir, "printf x | dd of=a.scl bs=1 seek=60 conv=notrunc 2>/dev/null").status, 0);  // in loader's sector
    for (const char* form : {"a.scl", "-l a.scl"}) {
        SCOPED_TRACE(form);
        const run_result r = run_in(m.dir, srcunpack + " " + form);
        EXPECT_EQ(r.status, 1);
        EXPECT_NE(r.out, "");
        EXPECT_TRUE(r.err.ends_with(srcunpack + ": warning: a.scl: the archive's sum fails: its files may be damaged\n")) << r.err;
    }
}

// A damaged catalogue lists the files before the damage, then tells it.
TEST(SrcunpackTrdos, DamageComesAfterTheFilesBeforeIt)
{
    trdos_media m;
    // data: 1 sector, from sector 1, prog's
    ASSERT_EQ(run_in(m.dir, "printf '\\001\\001' | dd of=d.trd bs=1 seek=45 conv=notrunc 2>/dev/null").status, 0);
    const run_result list = run_in(m.dir, srcunpack + " -l d.trd");
    EXPECT_EQ(list.status, 1);
    EXPECT_EQ(list.out, "#1   \"loader  \" B    33975     22    1\n"
                        "#2   \"prog    \" C    33975     22    1  GENS source by content\n");
    EXPECT_EQ(list.err,
              srcunpack + ": d.trd: catalogue entry 3 \"data    \" lies over the sectors of another file\n");
    const run_result print = run_in(m.dir, srcunpack + " d.trd");
    EXPECT_EQ(print.status, 1);
    EXPECT_EQ(print.out, text);
}

}  // namespace
