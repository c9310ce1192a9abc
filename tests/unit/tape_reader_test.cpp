// The tape walk over bytes in memory: every TZX block stepped over by its own
// length rule, PZX blocks by theirs, headers paired with their data, and damage
// reported with the files found before it kept.
#include "tape_reader.h"

#include "scratch.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Header block of a GENS source file called "src": flag, type Bytes, name,
// data length 4, the two parameters of a source file, XOR of the 18 bytes before.
const std::string HEADER = "00 | 03 | 73 72 63 20 20 20 20 20 20 20 | 04 00 | B7 84 | A7 06 | D7";
// Its data block: flag, one record (line 1, text "A", end), XOR.
const std::string DATA = "FF | 01 00 41 0D | B2";
const std::string RECORDS = "01 00 41 0D | B2";  // what is read after the flag

const std::string TZX_HEADER = "5A 58 54 61 70 65 21 1A | 01 | 14";  // "ZXTape!" 1A, version 1.20
std::string standard_speed(const std::string& block, const char* length)
{
    return "10 | E8 03 |" + std::string(length) + "|" + block;  // ID, pause 1000 ms, length, block
}
std::string tap_block(const std::string& block, const char* length) { return std::string(length) + "|" + block; }

// Every ID that holds no file's bytes and parts no header from its data, each
// with a body of its own length rule.
const std::string CONTROL_BLOCKS =
    "12 | 78 08 | 97 0C"                         // pure tone: pulse length, pulses
    "13 | 02 | 9B 02 DF 02"                      // pulse sequence: 2 pulses
    "20 | 00 00"                                 // pause 0: stop the tape
    "21 | 03 | 61 62 63"                         // group start, "abc"
    "22"                                         // group end
    "23 | 01 00"                                 // jump to the next block
    "24 | 02 00"                                 // loop start, 2 times
    "25"                                         // loop end
    "26 | 01 00 | 05 00"                         // call sequence: 1 call
    "27"                                         // return from sequence
    "28 | 04 00 | 01 | 00 00 | 00"               // select block: 4 bytes of body
    "2A | 00 00 00 00"                           // stop if 48K: no body
    "2B | 01 00 00 00 | 01"                      // signal level: 1 byte, high
    "30 | 02 | 68 69"                            // text "hi"
    "31 | 05 | 02 | 68 69"                       // message for 5 s, "hi"
    "32 | 03 00 | 01 00 | 00"                    // archive info: 1 string of 0 bytes
    "33 | 01 | 00 01 02"                         // hardware type: 1 entry of 3 bytes
    "34 | 01 02 03 04 05 06 07 08"               // emulation info (deprecated): 8 bytes
    "35 | 00 01 02 03 04 05 06 07 08 09 0A 0B 0C 0D 0E 0F | 01 00 00 00 | 00"  // custom info: id, 1 byte
    "40 | 00 | 02 00 00 | 01 02"                 // snapshot (deprecated): type, 2 bytes
    "5A | 58 54 61 70 65 21 1A | 01 | 14";       // glue: the rest of a joined tape's header

// The recordings: a header before one of them waits in vain for its data.
const std::string SIGNAL_BLOCKS =
    "15 | 4F 00 | 00 00 | 08 | 02 00 00 | AA 55"  // direct recording: T-states, pause, bits, 2 samples
    "16 | 02 00 00 00 | 01 02"                    // C64 ROM data (deprecated): 2 bytes after the length
    "17 | 00 00 00 00"                            // C64 turbo data (deprecated): empty
    "18 | 03 00 00 00 | 01 02 03"                 // CSW recording: 3 bytes
    "19 | 02 00 00 00 | 00 00"                    // generalised data: 2 bytes
    "4B | 01 00 00 00 | 00";                      // Kansas City data: 1 byte

// The same file in a turbo speed block and a pure data block.
const std::string TURBO = "11 | 78 08 | 9B 02 | DF 02 | 57 03 | AE 06 | 97 0C | 08 | E8 03 | 06 00 00 |" + DATA;
const std::string PURE = "14 | 57 03 | AE 06 | 08 | E8 03 | 06 00 00 |" + DATA;

// PZX by hand: a header block, pilot pulses, then DATA blocks (bits with the
// initial level in bit 31, tail pulse, pulse counts, the pulses, the bytes).
const std::string PZX_HEADER = "50 5A 58 54 | 02 00 00 00 | 01 00";       // "PZXT", length 2, version 1.0
const std::string PZX_PULSES = "50 55 4C 53 | 04 00 00 00 | 7F 8F 78 08"; // "PULS": 0x0F7F pulses of 2168
const std::string PZX_HEADER_DATA =
    "44 41 54 41 | 1F 00 00 00 | 98 00 00 80 | B1 03 | 01 | 01 | 57 03 | AE 06 |" + HEADER;  // 152 bits
const std::string PZX_DATA =  // 48 bits, and 2 bytes more than they need in the block's own length
    "44 41 54 41 | 14 00 00 00 | 30 00 00 80 | B1 03 | 01 | 01 | 57 03 | AE 06 |" + DATA + "| 00 00";
const std::string PZX_OTHERS =
    "50 41 55 53 | 04 00 00 00 | 60 EA 00 00"   // "PAUS" 60000
    "42 52 57 53 | 03 00 00 00 | 61 62 00"      // "BRWS" "ab"
    "53 54 4F 50 | 02 00 00 00 | 00 00"         // "STOP"
    "58 59 5A 57 | 01 00 00 00 | 00";           // an unknown tag, stepped over by its length

struct walked {
    medium_files list{};
    std::string bytes;
    walked(const std::string& hex_text, tape_format format) : bytes(bytes_of(hex_text))
    {
        read_tape_files(as_bytes(bytes), format, list);
    }
    ~walked() { release_medium_files(list); }
    walked(const walked&) = delete;
    walked& operator=(const walked&) = delete;

    // One word a file: "src:4" for a complete file, "src?" for a header alone, "-:4" headerless;
    // then G for a GENS source, ! for a failed checksum, ~ for data recorded as signal, / for data cut short.
    std::string summary() const
    {
        std::string out;
        for (std::size_t i = 0; i < list.count; ++i) {
            const medium_file& f = list.files[i];
            std::string name = string_of({f.name, f.name_size});
            name = name.empty() ? "-" : name.substr(0, name.find(' '));
            out += (out.empty() ? "" : " ") + name + (f.complete ? ":" + std::to_string(f.length) : "?")
                   + (f.gens_source ? "G" : "") + (f.intact ? "" : "!") + (f.recorded ? "~" : "") + (f.cut_short ? "/" : "");
        }
        return out;
    }
    std::string records(std::size_t i) const
    {
        return string_of(list.files[i].records);
    }
};

TEST(TapeReader, StepsOverEveryTzxBlockByItsLengthRule)
{
    for (const std::string* data : {&TURBO, &PURE}) {
        const walked w(TZX_HEADER + SIGNAL_BLOCKS + standard_speed(HEADER, "13 00") + CONTROL_BLOCKS + *data, TAPE_TZX);
        EXPECT_EQ(w.list.fault.text, std::string());
        EXPECT_EQ(w.summary(), "src:4G");
        ASSERT_EQ(w.list.count, 1u);
        EXPECT_EQ(w.records(0), bytes_of(RECORDS));
        EXPECT_EQ(w.list.signal_blocks, 6u);
    }
}

TEST(TapeReader, ReadsPzxDataBlocksAndStepsOverTheOtherTags)
{
    const walked w(PZX_HEADER + PZX_PULSES + PZX_HEADER_DATA + PZX_OTHERS + PZX_PULSES + PZX_DATA, TAPE_PZX);
    EXPECT_EQ(w.list.fault.text, std::string());
    EXPECT_EQ(w.summary(), "src:4G");
    ASSERT_EQ(w.list.count, 1u);
    EXPECT_EQ(w.records(0), bytes_of(RECORDS));
}

TEST(TapeReader, PairsEachHeaderWithTheDataBlockAfterIt)
{
    const std::string header = tap_block(HEADER, "13 00");
    const std::string data = tap_block(DATA, "06 00");
    const struct {
        const char* what;
        std::string tap;
        const char* files;
    } cases[] = {
        {"a header and its data", header + data, "src:4G"},
        {"data with no header before it", data, "-:4"},
        {"a header with no data after it", header, "src?G"},
        {"a header after a header", header + header + data, "src?G src:4G"},
        {"data whose flag is not 0xFF", header + tap_block("01 | 01 00 41 0D | 4C", "06 00"), "src?G -:4"},
        {"a block of another flag between a header and its data", header + tap_block("01 | 01 00 41 0D | 4C", "06 00") + data,
         "src?G -:4 -:4"},
        {"a flag 0x00 block that is not 19 bytes", tap_block("00 | 01 00 41 0D | 4D", "06 00"), "-:4"},
        // an empty block holds not even a flag: it is no file, and parts nothing
        {"an empty block and a block of its flag alone", tap_block("", "00 00") + tap_block("FF", "01 00"), "-:0!"},
        {"empty blocks between a header and its data", header + tap_block("", "00 00") + tap_block("", "00 00") + data, "src:4G"},
        {"a tape of empty blocks only", tap_block("", "00 00") + tap_block("", "00 00"), ""},
        {"a block of FF FF, whose XOR is 0", tap_block("FF | FF", "02 00"), "-:0"},
        {"a wrong data checksum", header + tap_block("FF | 01 00 41 0D | B3", "06 00"), "src:4G!"},
        {"a wrong header checksum", tap_block(HEADER.substr(0, HEADER.size() - 2) + "D6", "13 00") + data, "src:4G!"},
        {"a Program header", tap_block("00 | 00 | 72 75 6E 20 20 20 20 20 20 20 | 04 00 | 0A 00 | 04 00 | 43", "13 00") + data,
         "run:4"},
        {"two files", header + data + header + data, "src:4G src:4G"},
        {"no blocks at all", "", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const walked w(c.tap, TAPE_TAP);
        EXPECT_EQ(w.list.fault.text, std::string());
        EXPECT_EQ(w.summary(), c.files);
    }
    // a recording between header and data: the data is not the header's
    const walked w(TZX_HEADER + standard_speed(HEADER, "13 00") + "18 | 01 00 00 00 | 00" + standard_speed(DATA, "06 00"),
                   TAPE_TZX);
    EXPECT_EQ(w.summary(), "src?G~ -:4");
}

TEST(TapeReader, SaysWhatIsWrongAndKeepsTheFilesBefore)
{
    const std::string file = standard_speed(HEADER, "13 00") + standard_speed(DATA, "06 00");
    const struct {
        const char* what;
        tape_format format;
        std::string bytes;
        const char* fault;
        const char* files;
    } cases[] = {
        {"TAP cut in a length", TAPE_TAP, "13", "the tape ends inside the block at byte 0", ""},
        {"TAP block past the end", TAPE_TAP, tap_block(DATA, "06 00") + "20 00 | 00", "the block at byte 8 runs past the end of the tape", "-:4"},
        // a data block that the end of the tape cuts off still gives its header what is there
        {"TAP data block cut short", TAPE_TAP, tap_block(HEADER, "13 00") + "06 00 | FF 01 00 41", "the block at byte 21 runs past the end of the tape", "src:4G/"},
        {"TAP header block cut short", TAPE_TAP, tap_block(HEADER, "13 00") + "13 00 | 00 03 73", "the block at byte 21 runs past the end of the tape", "src?G"},
        {"TAP block cut short after no header", TAPE_TAP, "06 00 | FF 01 00 41", "the block at byte 0 runs past the end of the tape", ""},
        {"TZX data block cut short", TAPE_TZX, TZX_HEADER + standard_speed(HEADER, "13 00") + "10 | E8 03 | 06 00 | FF 01 00",
         "the block at byte 34 runs past the end of the tape", "src:4G/"},
        {"TZX turbo data block cut short", TAPE_TZX, TZX_HEADER + standard_speed(HEADER, "13 00") + "11 | 78 08 | 9B 02 | DF 02 | 57 03 | AE 06 | 97 0C | 08 | E8 03 | 06 00 00 | FF 01 00",
         "the block at byte 34 runs past the end of the tape", "src:4G/"},
        {"PZX DATA block cut short", TAPE_PZX, PZX_HEADER + PZX_HEADER_DATA + "44 41 54 41 | 14 00 00 00 | 30 00 00 80 | B1 03 | 01 | 01 | 57 03 | AE 06 | FF 01 00",
         "the block at byte 49 runs past the end of the tape", "src:4G/"},
        {"PZX DATA block cut in its pulses", TAPE_PZX, PZX_HEADER + PZX_HEADER_DATA + "44 41 54 41 | 14 00 00 00 | 30 00 00 80 | B1 03 | 01 | 01 | 57",
         "the block at byte 49 runs past the end of the tape", "src?G"},
        {"TZX cut in its header", TAPE_TZX, "5A 58 54 61 70 65 21 1A 01", "the tape ends inside its TZX header", ""},
        {"TZX major version 2", TAPE_TZX, "5A 58 54 61 70 65 21 1A | 02 | 00", "TZX major version 2, which this program does not know", ""},
        {"TZX ID with no length rule", TAPE_TZX, TZX_HEADER + file + "4A | 00 00",
         "TZX block ID 0x4A at byte 45 has no known length rule", "src:4G"},
        {"TZX cut in a fixed part", TAPE_TZX, TZX_HEADER + file + "11 | 78 08", "the tape ends inside the block at byte 45", "src:4G"},
        {"TZX length past the end", TAPE_TZX, TZX_HEADER + "10 | E8 03 | 13 00 | 00 03", "the block at byte 10 runs past the end of the tape", ""},
        {"TZX 24-bit length past the end", TAPE_TZX, TZX_HEADER + "14 | 57 03 | AE 06 | 08 | E8 03 | 00 00 01", "the block at byte 10 runs past the end of the tape", ""},
        {"TZX joined to a version 2 tape", TAPE_TZX, TZX_HEADER + file + "5A | 58 54 61 70 65 21 1A | 02 | 00",
         "TZX major version 2, which this program does not know", "src:4G"},
        {"PZX cut in a block's tag", TAPE_PZX, PZX_HEADER + "44 41", "the tape ends inside the block at byte 10", ""},
        {"PZX length past the end", TAPE_PZX, PZX_HEADER + "44 41 54 41 | 10 00 00 00 | 00", "the block at byte 10 runs past the end of the tape", ""},
        {"PZX joined to a version 2 tape", TAPE_PZX, PZX_HEADER + PZX_HEADER_DATA + PZX_DATA + "50 5A 58 54 | 02 00 00 00 | 02 00",
         "PZX major version 2 at byte 77, which this program does not know", "src:4G"},
        {"PZX version cut off", TAPE_PZX, "50 5A 58 54 | 01 00 00 00 | 01", "the PZXT block at byte 0 is too short to hold a version", ""},
        // the last byte's unused bits are no byte less
        {"PZX DATA of bits not a whole number of bytes", TAPE_PZX, PZX_HEADER + PZX_HEADER_DATA
         + "44 41 54 41 | 12 00 00 00 | 2F 00 00 80 | B1 03 | 01 | 01 | 57 03 | AE 06 |" + DATA, "", "src:4G"},
        {"PZX DATA whose bits run past its length", TAPE_PZX, PZX_HEADER + "44 41 54 41 | 09 00 00 00 | 10 00 00 00 | 00 00 | 00 | 00 | FF",
         "the DATA block at byte 10 is shorter than its fields", ""},
        {"PZX DATA whose pulses run past its length", TAPE_PZX, PZX_HEADER + "44 41 54 41 | 08 00 00 00 | 00 00 00 00 | 00 00 | 01 | 00",
         "the DATA block at byte 10 is shorter than its fields", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const walked w(c.bytes, c.format);
        EXPECT_EQ(w.list.fault.text, std::string(c.fault));
        EXPECT_EQ(w.summary(), c.files);
    }
}

// A walk with a taker keeps no file: it hands each on, in the order and with the
// place the kept list gives it, and stops when the taker says so.
struct taking {
    std::vector<std::string> handed;  // the files the taker saw, as "place:name"
    std::size_t stop_at;
};

bool take_until_stop(void* context, const medium_file& file, std::size_t place)
{
    taking& taken = *static_cast<taking*>(context);
    taken.handed.push_back(std::to_string(place) + ":"
                           + std::string(reinterpret_cast<const char*>(file.name), file.name_size > 0 ? 3 : 0));
    return place != taken.stop_at;
}

TEST(TapeReader, HandsEachFileOnAndStopsWhenTold)
{
    // a header alone, a file, a headerless block, a file cut short
    const std::string tape = bytes_of(tap_block(HEADER, "13 00") + tap_block(HEADER, "13 00") + tap_block(DATA, "06 00")
                                      + tap_block(DATA, "06 00") + tap_block(HEADER, "13 00") + "06 00 | FF 01");
    const struct {
        std::size_t stop_at;
        std::vector<std::string> handed;
        std::size_t count;
    } cases[] = {
        {.stop_at = 0, .handed = {"1:src", "2:src", "3:", "4:src"}, .count = 4},
        {.stop_at = 1, .handed = {"1:src"}, .count = 1},
        {.stop_at = 3, .handed = {"1:src", "2:src", "3:"}, .count = 3},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.stop_at);
        taking taken{.handed = {}, .stop_at = c.stop_at};
        medium_files list{};
        list.take = take_until_stop;
        list.context = &taken;
        read_tape_files(as_bytes(tape), TAPE_TAP, list);
        EXPECT_EQ(taken.handed, c.handed);
        EXPECT_EQ(list.count, c.count);
        EXPECT_EQ(list.files, nullptr);
        EXPECT_STREQ(list.fault.text, c.stop_at == 0 ? "the block at byte 79 runs past the end of the tape" : "");
    }
}

// Cut anywhere, a tape reads to the cut and no further: the files before it,
// a record span inside the bytes, and a fault unless the cut falls between blocks.
TEST(TapeReader, EveryPrefixReadsCleanlyOrSaysWhatIsWrong)
{
    const struct {
        tape_format format;
        std::string bytes;
    } tapes[] = {
        {TAPE_TZX, TZX_HEADER + SIGNAL_BLOCKS + standard_speed(HEADER, "13 00") + CONTROL_BLOCKS + TURBO + PURE},
        {TAPE_PZX, PZX_HEADER + PZX_PULSES + PZX_HEADER_DATA + PZX_OTHERS + PZX_PULSES + PZX_DATA},
        {TAPE_TAP, tap_block(HEADER, "13 00") + tap_block(DATA, "06 00") + tap_block(DATA, "06 00")},
    };
    for (const auto& tape : tapes) {
        const std::string all = bytes_of(tape.bytes);
        for (std::size_t size = 0; size <= all.size(); ++size) {
            SCOPED_TRACE(size);
            std::string cut = all.substr(0, size);
            medium_files list{};
            read_tape_files(as_bytes(cut), tape.format, list);
            EXPECT_LE(list.count, 2u);
            for (std::size_t i = 0; i < list.count; ++i) {
                const auto records = list.files[i].records;
                EXPECT_TRUE(records.empty() || (records.data() >= as_bytes(cut).data()
                                                && records.data() + records.size() <= as_bytes(cut).data() + cut.size()));
            }
            if (size == all.size()) {
                EXPECT_STREQ(list.fault.text, "");
            }
            release_medium_files(list);
        }
    }
}

}  // namespace
