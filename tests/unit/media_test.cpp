// The table of media: each known in its order, by its signature, its first
// word or its structure, and a TAP when by nothing else.
#include "dsk_image.h"
#include "media.h"
#include "scratch.h"
#include "trdos_writer.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// A record of TAB LD A,1 as srcpack writes it.
const std::string SOURCE_RECORDS = bytes_of("01 00 | 09 4C 44 20 41 2C 31 | 0D");

// What srcpack -trd writes of the source as the first file of a blank disk.
std::string trd_of(const char* name)
{
    std::vector<std::uint8_t> room(trd::IMAGE_SIZE);
    make_trd_image(std::span<std::uint8_t, trd::IMAGE_SIZE>(room));
    trdos_name parsed;
    EXPECT_FALSE(parse_trdos_name(name, parsed).found()) << name;
    const trdos_write w = write_trd_file(room, room.size(), parsed, as_bytes(SOURCE_RECORDS));
    EXPECT_FALSE(w.refusal.found()) << w.refusal.text;
    return std::string(room.begin(), room.begin() + static_cast<std::ptrdiff_t>(w.size));
}

// What srcpack -n NAME -hobeta writes of the data.
std::string hobeta_of(const char* name, const std::string& data = SOURCE_RECORDS)
{
    trdos_name parsed;
    EXPECT_FALSE(parse_trdos_name(name, parsed).found()) << name;
    std::uint8_t header[hobeta::HEADER_SIZE];
    fill_hobeta_header(header, parsed, data.size());
    std::string file = string_of(header);
    return file + data + std::string(sectors_for(data.size()) * trd::SECTOR_SIZE - data.size(), '\0');
}

// A start of 2304 bytes (whole sectors) that holds a TR-DOS system sector: the
// mark 0x10 at 2279, disk type 0x16 at 2275.
std::string with_system_sector(std::string start)
{
    start.resize(2304, '\0');
    start[2279] = 0x10;
    start[2275] = 0x16;
    return start;
}

// A +3 DOS header of a file of n bytes, its sum at byte 127 right or not.
std::string plus3_header(unsigned length, bool sum_right)
{
    std::string header = "PLUS3DOS\x1a\x01\x00";
    append_word(header, length);
    header.resize(127, '\0');
    unsigned sum = 0;
    for (const char c : header)
        sum += static_cast<unsigned char>(c);
    return header + static_cast<char>(sum + (sum_right ? 0 : 1));
}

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
    // Snapshots whose screen holds the bytes of a TR-DOS system sector, a
    // Hobeta file whose text holds them (AT and INK), none of them whole sectors.
    std::string screen_like_trd = zeroed_sna;
    screen_like_trd[2279] = 0x10;
    screen_like_trd[2275] = 0x16;
    std::string sna_128k = screen_like_trd + std::string(131103 - 49179, '\0');
    std::string sna_paged_twice = sna_128k + std::string(16384, '\0');
    sna_paged_twice[49181] = 0x05;  // port 0x7FFD: bank 5 paged in, and stored twice
    std::string z80_v1 = with_system_sector({}) + std::string(30 + 49152 - 2304, '\0');
    z80_v1[6] = '\x00';  // PC 0x8000: version 1
    z80_v1[7] = '\x80';
    z80_v1[12] = 0x0E;    // border 7, not packed
    std::string text_like_trd(9 * 256, ' ');
    text_like_trd[2258] = 0x16;
    text_like_trd[2262] = 0x10;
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
        {"a 48K .sna whose screen holds a TR-DOS system sector", screen_like_trd, "SNA snapshot\n"},
        {"a 128K .sna so", sna_128k, "SNA snapshot\n"},
        {"a 128K .sna with its paged bank twice so", sna_paged_twice, "SNA snapshot\n"},
        {"a .z80 version 1 so", z80_v1, "Z80 snapshot\n"},
        {"a Hobeta file whose text holds AT and INK there", hobeta_of("text", text_like_trd), "Hobeta\n"},
        {"a TR-DOS image a byte short of whole sectors", trd_image.substr(0, 2303) + std::string(256, '\0'), "Z80\n"},
        // A TR-DOS disk or Hobeta file srcpack wrote, its first name a signature:
        // the structure the signature promises fails, the disk's or file's holds.
        {"a TR-DOS disk whose first file is ZXF1prog", trd_of("ZXF1prog"), "TR-DOS disk\n"},
        {"a TR-DOS disk whose first file is SINCLAIR", trd_of("SINCLAIR"), "TR-DOS disk\n"},
        {"a TR-DOS disk whose first file is PLUS3DOS", trd_of("PLUS3DOS"), "TR-DOS disk\n"},
        {"a TR-DOS disk whose first file is ZXST", trd_of("ZXST"), "TR-DOS disk\n"},
        {"a TR-DOS disk whose first file is PZXT", trd_of("PZXT"), "TR-DOS disk\n"},
        {"a TR-DOS disk whose first file is MV - CPC", trd_of("MV - CPC"), "TR-DOS disk\n"},
        {"a Hobeta file called ZXF1", hobeta_of("ZXF1"), "Hobeta\n"},
        {"a Hobeta file called ZXF1prog", hobeta_of("ZXF1prog"), "Hobeta\n"},
        {"a Hobeta file called SINCLAIR", hobeta_of("SINCLAIR"), "Hobeta\n"},
        {"a Hobeta file called PLUS3DOS", hobeta_of("PLUS3DOS"), "Hobeta\n"},
        {"a Hobeta file called ZXST", hobeta_of("ZXST"), "Hobeta\n"},
        {"a Hobeta file called PZXT", hobeta_of("PZXT"), "Hobeta\n"},
        {"a Hobeta file called MV - CPC", hobeta_of("MV - CPC"), "Hobeta\n"},
        // A file that holds its signature's structure stays its signature's,
        // whatever else it holds; one that fails it and holds no other stays too.
        {"a +3 DOS file whose sum is right, holding a TR-DOS system sector", with_system_sector(plus3_header(2304, true)), "+3 DOS\n"},
        {"a +3 DOS file whose sum fails, holding a TR-DOS system sector", with_system_sector(plus3_header(2304, false)), "TR-DOS disk\n"},
        {"a +3 DOS file whose sum fails and nothing else", plus3_header(2304, false) + std::string(10, '\0'), "+3 DOS\n"},
        {"an XZX code file, holding a TR-DOS system sector", with_system_sector("ZXF1\x03prog      " + bytes_of("00 08")), "XZX\n"},
        {"an XZX file of type 4, holding a TR-DOS system sector", with_system_sector("ZXF1\x04prog      " + bytes_of("00 08")), "TR-DOS disk\n"},
        {"an XZX file longer than the file, holding a TR-DOS system sector", with_system_sector("ZXF1\x03prog      " + bytes_of("EC 08")), "TR-DOS disk\n"},
        {"an XZX file of type 4 and nothing else", "ZXF1\x04prog      " + bytes_of("00 00 00 00 00 00"), "XZX\n"},
        {"a Hobeta file of no sectors", bytes_of("61 20 20 20 20 20 20 20 | 43 | 00 00 | 00 00 | 00 | 00 | ED 85"), "Hobeta\n"},  // "a", code, 0 bytes, 0 sectors, (105 + 257 × 0x184) mod 65536
    };
    for (const recognition_case& c : cases) {
        SCOPED_TRACE(c.what);
        const medium& m = recognise_medium(as_bytes(c.bytes));
        EXPECT_STREQ(m.word, c.word);
        EXPECT_EQ(m.read_recording != nullptr, c.recording);
        const bool disk = std::string(c.word) == "+3 disk\n";
        EXPECT_EQ(is_dsk_image(as_bytes(c.bytes)), disk || c.bytes.starts_with("MV - CPC"));  // srcpack -dsk knows one by its signature
        EXPECT_EQ(recognise_by_structure(as_bytes(c.bytes)) == &tap_medium(), c.well_formed_tap);
    }
}

}  // namespace
