// The table of media: each known in its order, by its signature, its first
// word or its structure, and a TAP when by nothing else.
#include "dsk_image.h"
#include "media.h"
#include "scratch.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(Recognition, KnowsEachMediumInTheTablesOrder)
{
    // A TR-DOS image's system sector alone: the mark 0x10 at 2279, disk type 0x16 at 2275.
    std::string trd_image(2304, '\0');
    trd_image[2279] = 0x10;
    trd_image[2275] = 0x16;
    // A TAP of one block of 2302 bytes holding the same two bytes: a TAP first.
    std::string tap_like_trd = trd_image;
    tap_like_trd.replace(0, 2, bytes_of("FE 08"));
    const std::string tap_file = bytes_of("13 00 | 00 | 03 | 73 72 63 20 20 20 20 20 20 20 | 04 00 | B7 84 | A7 06 | D7")
                                 + bytes_of("06 00 | FF | 01 00 0D | 00 | F3");
    std::string zeroed_sna(27 + 49152, '\0');  // registers 0 but IM 1 and a white border; RAM all zeros
    zeroed_sna[25] = 1;
    zeroed_sna[26] = 7;
    struct recognition_case {
        const char* what;
        std::string bytes;
        const char* word;  // the kind word of the medium it is
        bool recording = false;  // read from its stream into the blocks it carries
        bool well_formed_tap = false;  // its blocks chain exactly to its end, none shorter than 2 bytes
    } const cases[] = {
        {"standard", "MV - CPCEMU Disk-File\r\nDisk-Info\r\n", "+3 disk\n"},
        {"standard, as other tools word it", "MV - CPC format disk", "+3 disk\n"},
        {"extended", "EXTENDED CPC DSK File\r\nDisk-Info\r\n", "+3 disk\n"},
        {"standard cut short", "MV - CP", "Z80\n"},
        {"extended cut short", "EXTENDED CPC DSK Fil", "Z80\n"},
        {"lower case", "mv - cpc", "Z80\n"},
        {"a +3 DOS file", "PLUS3DOS\x1a\x01\x00", "+3 DOS\n"},
        {"a +3 DOS file after white space", " \t\r\n\v\fPLUS3DOS", "+3 DOS\n"},
        {"an XZX file", "ZXF1\x03hello", "XZX\n"},
        {"an XZX signature within a longer word", "ZXF1PLUS3DOS", "XZX\n"},
        {"a TZX", "ZXTape!\x1A\x01\x14", "TZX\n"},
        {"a TZX after white space is none", " ZXTape!\x1A\x01\x14", "Z80\n"},
        {"a PZX", "PZXT" + bytes_of("02 00 00 00 01 00"), "PZX\n"},
        {"a PZX cut short", "PZX", "Z80\n"},
        {"a CSW", "Compressed Square Wave\x1A\x02", "CSW\n", true},
        {"a WAV", "RIFF" + bytes_of("24 00 00 00") + "WAVEfmt ", "WAV\n", true},
        {"a RIFF file that is not WAVE: an AVI", "RIFF" + bytes_of("24 00 00 00") + "AVI LIST", "Z80\n"},
        {"a TAP", tap_file, "Z80\n", false, true},
        // a block too short for a flag and a checksum makes no well-formed TAP, so
        // that zeros (a disk image's empty tracks, a snapshot's clear RAM) are none
        {"a TAP of one empty block, a TAP by no other row", bytes_of("00 00"), "Z80\n"},
        {"a TAP of a block of a flag and its checksum", bytes_of("02 00 FF FF"), "Z80\n", false, true},
        {"a TAP of a one-byte block", bytes_of("01 00 FF"), "Z80\n"},
        {"a TAP one byte short", tap_file.substr(0, tap_file.size() - 1), "Z80\n"},
        {"a TAP with a byte after its last block", tap_file + "x", "Z80\n"},
        {"an empty file", "", "Z80\n"},
        {"a .sna of zeroed RAM, which chains as empty TAP blocks", zeroed_sna, "SNA snapshot\n"},
        {"an .scl archive", "SINCLAIR" + bytes_of("00 00 00 00 00"), "SCL archive\n"},
        {"a TR-DOS image", trd_image, "TR-DOS disk\n"},
        {"a TR-DOS image larger than its disk type", trd_image + std::string(655360 - 2304 + 1, '\0'), "Z80\n"},
        {"a TAP that holds a TR-DOS system sector", tap_like_trd, "Z80\n", false, true},
        {"a Hobeta file of no sectors", bytes_of("61 20 20 20 20 20 20 20 | 43 | 00 00 | 00 00 | 00 | 00 | ED 85"), "Hobeta\n"},  // "a", code, 0 bytes, 0 sectors, (105 + 257 × 0x184) mod 65536
    };
    for (const recognition_case& c : cases) {
        SCOPED_TRACE(c.what);
        const medium& m = recognise_medium(as_bytes(c.bytes));
        EXPECT_STREQ(m.word, c.word);
        EXPECT_EQ(m.read_recording != nullptr, c.recording);
        const bool disk = std::string(c.word) == "+3 disk\n";
        EXPECT_EQ(m.id == MEDIUM_DSK, disk);
        EXPECT_EQ(is_dsk_image(as_bytes(c.bytes)), disk);
        EXPECT_EQ(recognise_by_structure(as_bytes(c.bytes)) == &tap_medium(), c.well_formed_tap);
    }
}

}  // namespace
