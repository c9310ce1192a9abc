// The table of media: each known in its order, by its signature, its first
// word or its structure, and a TAP when by nothing else.
#include "dsk_image.h"
#include "media.h"
#include "scratch.h"

#include <gtest/gtest.h>

#include <string>

namespace {

std::span<const std::uint8_t> as_bytes(const std::string& s)
{
    return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}

TEST(Recognition, KnowsEachMediumInTheTablesOrder)
{
    const std::string tap_file = bytes_of("13 00 | 00 | 03 | 73 72 63 20 20 20 20 20 20 20 | 04 00 | B7 84 | A7 06 | D7")
                                 + bytes_of("06 00 | FF | 01 00 0D | 00 | F3");
    struct recognition_case {
        const char* what;
        std::string bytes;
        const char* word;  // the kind word of the medium it is
        bool recording = false;
        bool well_formed_tap = false;  // its blocks chain exactly to its end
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
        {"a TAP of one empty block", bytes_of("00 00"), "Z80\n", false, true},
        {"a TAP one byte short", tap_file.substr(0, tap_file.size() - 1), "Z80\n"},
        {"a TAP with a byte after its last block", tap_file + "x", "Z80\n"},
        {"an empty file", "", "Z80\n"},
    };
    for (const recognition_case& c : cases) {
        SCOPED_TRACE(c.what);
        const medium& m = recognise_medium(as_bytes(c.bytes));
        EXPECT_STREQ(m.word, c.word);
        EXPECT_EQ(m.recording, c.recording);
        const bool disk = std::string(c.word) == "+3 disk\n";
        EXPECT_EQ(m.id == MEDIUM_DSK, disk);
        EXPECT_EQ(is_dsk_image(as_bytes(c.bytes)), disk);
        EXPECT_EQ(recognise_by_structure(as_bytes(c.bytes)) == &tap_medium(), c.well_formed_tap);
    }
}

}  // namespace
