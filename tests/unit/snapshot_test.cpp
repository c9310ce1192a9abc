// The snapshot readers on snapshots written here field by field, checked
// against snapdump's pages and snapconv's conversions where fuse-emulator-utils
// is installed; the scan for runs of source records in memory.
#include "gens_source.h"
#include "snapshot_files.h"
#include "snapshot_memory.h"
#include "source_runs.h"

#include "scratch.h"

#include <gtest/gtest.h>
#if ZLIB_ORACLE
#include <zlib.h>
#endif

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace {

// The size of a RAM bank, and the step by which the builders and the damage tests reckon offsets.
// Three banks make the 48K from 0x4000 to 0xFFFF.
constexpr std::size_t BANK = 16384;
using bytes_t = std::vector<std::uint8_t>;

void append(std::string& to, const bytes_t& bytes) { to.append(bytes.begin(), bytes.end()); }

// Takes the low byte of each draw. The standard fixes what mt19937 yields for a seed, so a seed
// gives the same bank on each run and platform.
bytes_t random_bank(std::mt19937& random)
{
    bytes_t bank(BANK);
    for (std::uint8_t& b : bank)
        b = static_cast<std::uint8_t>(random());
    return bank;
}

// Records of lines first, first + 1, ...: a little source of count lines.
bytes_t source_records(unsigned first, unsigned count)
{
    bytes_t records;
    for (unsigned n = first; n < first + count; ++n) {
        const std::string record = gens_record(n, "L" + std::to_string(n) + "\tLD\tA,(IX+" + std::to_string(n % 100) + ")\t;step");
        records.insert(records.end(), record.begin(), record.end());
    }
    return records;
}

// Overwrites in place and does not grow the memory: the caller must see to it that at +
// records.size() is within it.
void plant(bytes_t& memory, std::size_t at, const bytes_t& records) { std::copy(records.begin(), records.end(), memory.begin() + static_cast<std::ptrdiff_t>(at)); }

// The eight banks of a 128K machine: random bytes, zero in bank 0's top half
// (so that packed runs cross 0xC000 in a 48K stream), source in banks 2 and 4.
std::vector<bytes_t> sample_banks()
{
    // The seed is fixed because the tests call this again to get the banks that reader_cases()
    // built its snapshots from, and compare them byte by byte.
    std::mt19937 random(17);
    std::vector<bytes_t> banks;
    for (int b = 0; b < 8; ++b)
        banks.push_back(random_bank(random));
    // These are the first 8K of bank 0, seen from 0xC000. With the last 0x40 bytes of bank 2, just
    // below, they make 0x2040 zeros in a row once banks 5, 2 and 0 are joined.
    std::fill(banks[0].begin(), banks[0].begin() + 0x2000, 0);
    std::fill(banks[2].end() - 0x40, banks[2].end(), 0);
    // Offset 0x04B7 of bank 2 is address 0x84B7, and offset 0x1000 of bank 4 is 0xD000 when that
    // bank is placed at 0xC000. The listing test expects these addresses, and several others count
    // on one run in each of the two banks.
    plant(banks[2], 0x04B7, source_records(1, 150));
    plant(banks[4], 0x1000, source_records(10, 20));
    return banks;
}

// .sna: the 27-byte register header.
std::string sna_header()
{
    // The fields must add up to 27 bytes in this order: the recognition test overwrites the
    // interrupt mode at offset 25 and the border at 26, and the damage test counts its offsets
    // from 27. Zeros are added by count, as a plain literal would end at its first zero.
    std::string h;
    h += '\x3F';                 // I
    h += std::string(8, '\0');   // HL' DE' BC' AF'
    h += std::string(10, '\0');  // HL DE BC IY IX
    h += '\x04';                 // IFF2
    h += '\x00';                 // R
    append_word(h, 0x0044);      // AF
    append_word(h, 0xFF00);      // SP
    h += '\x01';                 // interrupt mode 1
    h += '\x07';                 // border white
    return h;
}

std::string sna_48k(const std::vector<bytes_t>& banks)
{
    // The banks go in the order of their addresses, 0x4000, 0x8000 and 0xC000, which makes 27 +
    // 49,152 = 49,179 bytes.
    std::string s = sna_header();
    for (int b : {5, 2, 0})
        append(s, banks[static_cast<std::size_t>(b)]);
    return s;
}

std::string sna_128k(const std::vector<bytes_t>& banks, unsigned port)
{
    // The low three bits choose the bank at 0xC000: 0x13 gives 3. If that is 5 or 2, the bank is
    // stored twice and six banks remain to follow instead of five, so the file has 147,487 bytes
    // rather than 131,103.
    const unsigned paged = port & 7;
    std::string s = sna_header();
    for (unsigned b : {5u, 2u, paged})
        append(s, banks[b]);
    append_word(s, 0x8000);             // PC
    s += static_cast<char>(port);       // port 0x7FFD
    s += '\0';                          // TR-DOS not paged
    for (unsigned b = 0; b < 8; ++b)    // the rest, ascending
        if (b != 5 && b != 2 && b != paged)
            append(s, banks[b]);
    return s;
}

// The z80 packing as the format has it: runs of 5 or more, or of 2 or more
// 0xED, as ED ED n b; a byte after a single 0xED never starts a run.
std::string pack_z80(const std::uint8_t* bytes, std::size_t size)
{
    // Walks the input once, taking either a whole run or a single byte at a time. The decisions
    // look at the input before i, not at what has been written.
    std::string out;
    for (std::size_t i = 0; i < size;) {
        std::size_t run = 1;
        // The count is stored in one byte, so a longer run is split: 600 zeros become runs of 255,
        // 255 and 90.
        while (i + run < size && bytes[i + run] == bytes[i] && run < 255)
            ++run;
        // Without this, ED 00 00 00 00 00 would become ED, then ED ED 05 00, and a reader would
        // take the first two ED for the mark and 0xED for the count. So the first 00 is written
        // plainly; the four left are too few for a run, and the six bytes stay as they are.
        const bool after_single_ed = i > 0 && bytes[i - 1] == 0xED && (i < 2 || bytes[i - 2] != 0xED);
        // A packed run costs four bytes, so five is the shortest that gains. Two 0xED are packed
        // although nothing is gained, because written plainly they would read as the start of a
        // run.
        if (!after_single_ed && (run >= 5 || (bytes[i] == 0xED && run >= 2))) {
            out += "\xED\xED";
            out += static_cast<char>(run);
            out += static_cast<char>(bytes[i]);
            i += run;
        } else {
            out += static_cast<char>(bytes[i++]);
        }
    }
    return out;
}

// .z80 version 1: 30 bytes of registers, then the 48K, packed or not.
std::string z80_v1(const std::vector<bytes_t>& banks, bool packed)
{
    // The register fields must add up to 30 bytes. The byte with the border and the packed flag
    // falls at offset 12, where the recognition test clears the flag.
    std::string z;
    z += std::string(6, '\x11');                      // A F BC HL
    append_word(z, 0x8000);                           // PC, not 0: version 1
    append_word(z, 0xFF00);                           // SP
    z += '\x3F';                                      // I
    z += '\x00';                                      // R
    // Border 7 alone gives 0x0E; with the packed flag it is 0x2E.
    z += static_cast<char>(7 << 1 | (packed ? 0x20 : 0));  // border 7, compressed
    z += std::string(14, '\0');                       // DE BC' DE' HL' A' F' IY IX
    z += '\x01';                                      // IFF1
    z += '\x01';                                      // IFF2
    z += '\x01';                                      // interrupt mode 1
    // The three banks are joined before packing, so that a run may cross from one into the next.
    bytes_t ram;
    for (int b : {5, 2, 0})
        ram.insert(ram.end(), banks[static_cast<std::size_t>(b)].begin(), banks[static_cast<std::size_t>(b)].end());
    if (!packed)
        return z + std::string(ram.begin(), ram.end());
    // The end mark is 00 ED ED 00. Its length is given because the literal begins with a zero and
    // would otherwise be an empty string.
    return z + pack_z80(ram.data(), ram.size()) + std::string("\0\xED\xED\0", 4);
}

// The page is the number the file uses, not the bank: on a 128K machine it is the bank plus 3,
// while a 48K one has banks 5, 2 and 0 as pages 8, 4 and 5. The bytes are borrowed and must live
// until z80_v23 has copied them.
struct z80_block {
    unsigned page;
    const bytes_t* bytes;
    bool packed;
};

// .z80 versions 2 (extra length 23) and 3 (54, 55): PC 0, the extra header, blocks.
std::string z80_v23(unsigned extra_length, unsigned mode, unsigned port_7ffd, unsigned port_1ffd,
                    const std::vector<z80_block>& blocks)
{
    // The first header takes 30 bytes and the length word two, so the extra header starts at
    // offset 32 and its hardware mode is at 34. The recognition test patches the length at 30 and
    // the mode at 34.
    std::string z;
    z += std::string(6, '\x11');   // A F BC HL
    append_word(z, 0);             // PC 0: version 2 or 3
    append_word(z, 0xFF00);        // SP
    z += '\x3F';                   // I
    z += '\x00';                   // R
    z += '\x0E';                   // border 7
    z += std::string(16, '\0');    // DE BC' DE' HL' A' F' IY IX IFF1 IFF2
    z += '\x01';                   // interrupt mode 1
    append_word(z, extra_length);  // extra header's length
    // Starts as zeros, so fields not set below are 0. The length must be at least 4 for the fixed
    // fields.
    std::string extra(extra_length, '\0');
    extra[0] = '\x00';                             // PC 0x8000
    extra[1] = '\x80';
    extra[2] = static_cast<char>(mode);            // hardware mode
    extra[3] = static_cast<char>(port_7ffd);       // port 0x7FFD
    // Only the 55-byte header has room for this port; in one of 54 bytes index 54 would be past
    // its last byte, and port_1ffd is left out of the file.
    if (extra_length == 55)
        extra[54] = static_cast<char>(port_1ffd);  // port 0x1FFD
    z += extra;
    for (const z80_block& block : blocks) {
        const std::string data = block.packed ? pack_z80(block.bytes->data(), BANK)
                                              : std::string(block.bytes->begin(), block.bytes->end());
        // 0xFFFF in place of a length marks a block stored unpacked, with the 16,384 bytes of the
        // bank after it. A packed block gives its own size, which has to fit the 16-bit word.
        append_word(z, block.packed ? static_cast<unsigned>(data.size()) : 0xFFFF);  // length
        z += static_cast<char>(block.page);                                          // page
        z += data;
    }
    return z;
}

// A RAMP block's data: the bank as it is, or zlib's stream of it.
std::string ramp_data(const bytes_t& bank, bool compressed)
{
#if ZLIB_ORACLE
    // compressBound gives the most the stream can need; compress2 then puts the true size in its
    // place, and the string is cut to it so that no padding ends up in the block.
    if (compressed) {
        uLongf size = compressBound(BANK);
        std::string stream(size, '\0');
        EXPECT_EQ(compress2(reinterpret_cast<Bytef*>(stream.data()), &size, bank.data(), BANK, 9), Z_OK);
        stream.resize(size);
        return stream;
    }
#endif
    // Without zlib there is no compressed form to make, so asking for one fails the test. With
    // zlib this is reached for plain banks only.
    EXPECT_FALSE(compressed);
    return std::string(bank.begin(), bank.end());
}

// .szx: its header, an SPCR block with the ports, RAMP blocks; the format
// fixes no order, and the SPCR block may come after the pages instead.
std::string szx(unsigned machine, unsigned port_7ffd, unsigned port_1ffd, const std::vector<bytes_t>& banks,
                const std::vector<unsigned>& stored, bool compressed = false, bool paging_last = false)
{
    // Each block is a four-letter name, a 32-bit length and that many bytes. Strings with zeros in
    // them are given their length, or they would stop at the first zero.
    std::string s = "ZXST";
    s += '\x01';                          // major version
    s += '\x04';                          // minor version
    s += static_cast<char>(machine);
    s += '\0';                            // flags
    // A reader that does not step over an unknown block by its length would look for the next name
    // among the 37 'c' bytes.
    s += "CRTR";                          // a block to step over: its creator
    s += std::string("\x25\0\0\0", 4);    // length 37
    s += std::string(37, 'c');
    // Built apart from s so that it can go before the pages or after them. Its length of 8 is the
    // border, two ports and five more bytes.
    std::string paging = "SPCR";
    paging += std::string("\x08\0\0\0", 4);    // length 8
    paging += '\x07';                          // border
    paging += static_cast<char>(port_7ffd);
    paging += static_cast<char>(port_1ffd);
    paging += std::string(5, '\0');            // 0xFE, reserved
    if (!paging_last)
        s += paging;
    for (unsigned b : stored) {
        const std::string data = ramp_data(banks[b], compressed);
        s += "RAMP";
        // The length counts two bytes of flags and one of bank number besides the data: 16,387 for
        // a plain bank. That fits the low word, so the high word is 0.
        append_word(s, static_cast<unsigned>(data.size() + 3));  // length, 32 bits
        append_word(s, 0);
        append_word(s, compressed ? 1 : 0);   // flags: compressed
        s += static_cast<char>(b);            // bank
        s += data;
    }
    return paging_last ? s + paging : s;
}

// Holds what one reader call gave and frees the memory when it goes out of scope. It is used in
// place and must not be copied, as both copies would free the same bytes. The empty initialiser of
// memory leaves the pointer null until a reader sets it, and free takes a null.
struct read_result {
    std::string bytes;
    snapshot_memory memory{};
    medium_fault fault;

    ~read_result() { std::free(memory.bytes); }
    const std::uint8_t* bank(unsigned b) const { return memory.banks[b]; }
    // Asks about 64 banks, though the snapshots here hold at most 8, so that a reader that marks
    // one too many is noticed.
    std::vector<unsigned> present() const
    {
        std::vector<unsigned> banks;
        for (unsigned b = 0; b < 64; ++b)
            if (holds_bank(memory, b))
                banks.push_back(b);
        return banks;
    }
    // The bank at each 16K of the address space, from 0x0000 up, as the paging the reader stored
    // maps them.
    std::vector<unsigned> view() const
    {
        std::uint8_t at[4];
        map_banks(memory, at);
        return {at[0], at[1], at[2], at[3]};
    }
};

using memory_reader = medium_fault (*)(std::span<const std::uint8_t>, snapshot_memory&);
using files_reader = void (*)(std::span<const std::uint8_t>, medium_files&);

// Short for the tables below, where it mostly stands for the lowest 16K: no RAM bank is seen there
// unless special paging puts one there.
constexpr unsigned N = NO_BANK;

// One snapshot and what its reader must make of it. The read member also tells the format: the
// test with the outside tools derives the file extension from it.
struct reader_case {
    const char* what;
    std::string bytes;
    memory_reader read;
    std::vector<unsigned> present;
    std::vector<unsigned> view;  // banks at 0x0000, 0x4000, 0x8000, 0xC000
};

std::vector<reader_case> reader_cases()
{
    // The vectors of z80_block point into b. That is enough because each snapshot is built into a
    // string of its own before this function returns.
    const std::vector<bytes_t> b = sample_banks();
    // Pages 4 and 9 are stored unpacked among packed ones, so a reader meets both kinds of block
    // in one file.
    const std::vector<z80_block> all_128k = {{3, &b[0], true},  {4, &b[1], false}, {5, &b[2], true},  {6, &b[3], true},
                                             {7, &b[4], true},  {8, &b[5], true},  {9, &b[6], false}, {10, &b[7], true}};
    // The last entry of a view follows the low three bits of port 0x7FFD, as 0x13 gives bank 3. On
    // a +3, bit 0 of port 0x1FFD turns on special paging and bits 1 and 2 choose the layout: 0x01
    // gives 0 1 2 3 and 0x07 gives 4 7 6 3. The Pentagon case stores 0x01 there too and expects
    // the usual view, as its machine has no such paging.
    return {
        {.what = "sna 48K", .bytes = sna_48k(b), .read = read_sna_memory, .present = {0, 2, 5}, .view = {N, 5, 2, 0}},
        {.what = "sna 128K, bank 3 paged", .bytes = sna_128k(b, 0x13), .read = read_sna_memory,
         .present = {0, 1, 2, 3, 4, 5, 6, 7}, .view = {N, 5, 2, 3}},
        {.what = "sna 128K, bank 5 paged and stored twice", .bytes = sna_128k(b, 0x05), .read = read_sna_memory,
         .present = {0, 1, 2, 3, 4, 5, 6, 7}, .view = {N, 5, 2, 5}},
        {.what = "z80 v1", .bytes = z80_v1(b, false), .read = read_z80_memory, .present = {0, 2, 5}, .view = {N, 5, 2, 0}},
        {.what = "z80 v1 packed", .bytes = z80_v1(b, true), .read = read_z80_memory, .present = {0, 2, 5},
         .view = {N, 5, 2, 0}},
        {.what = "z80 v2 48K, ROM page skipped", .bytes = z80_v23(23, 0, 0, 0, {{8, &b[5], true}, {1, &b[1], false}, {4, &b[2], true}, {5, &b[0], false}}),
         .read = read_z80_memory, .present = {0, 2, 5}, .view = {N, 5, 2, 0}},
        {.what = "z80 v2 128K", .bytes = z80_v23(23, 3, 0x06, 0, all_128k), .read = read_z80_memory,
         .present = {0, 1, 2, 3, 4, 5, 6, 7}, .view = {N, 5, 2, 6}},
        {.what = "z80 v3 128K", .bytes = z80_v23(54, 4, 0x01, 0, all_128k), .read = read_z80_memory,
         .present = {0, 1, 2, 3, 4, 5, 6, 7}, .view = {N, 5, 2, 1}},
        {.what = "z80 v3 Pentagon", .bytes = z80_v23(55, 9, 0x07, 0x01, all_128k), .read = read_z80_memory,
         .present = {0, 1, 2, 3, 4, 5, 6, 7}, .view = {N, 5, 2, 7}},
        {.what = "z80 v3 +3 special paging 4 7 6 3", .bytes = z80_v23(55, 7, 0, 0x07, all_128k), .read = read_z80_memory,
         .present = {0, 1, 2, 3, 4, 5, 6, 7}, .view = {4, 7, 6, 3}},
        {.what = "z80 v3 mode 8 as +3, three pages", .bytes = z80_v23(55, 8, 0x04, 0x00, {{8, &b[5], true}, {5, &b[2], true}, {7, &b[4], true}}),
         .read = read_z80_memory, .present = {2, 4, 5}, .view = {N, 5, 2, 4}},
        {.what = "z80 v3 +2A: 0x1FFD of a 54-byte header is none", .bytes = z80_v23(54, 13, 0x03, 0, all_128k),
         .read = read_z80_memory, .present = {0, 1, 2, 3, 4, 5, 6, 7}, .view = {N, 5, 2, 3}},
        {.what = "szx 48K", .bytes = szx(1, 0, 0, b, {5, 2, 0}), .read = read_szx_memory, .present = {0, 2, 5},
         .view = {N, 5, 2, 0}},
        {.what = "szx 128K, bank 4 not paged in", .bytes = szx(2, 0x03, 0, b, {5, 2, 0, 1, 3, 4, 6, 7}),
         .read = read_szx_memory, .present = {0, 1, 2, 3, 4, 5, 6, 7}, .view = {N, 5, 2, 3}},
#if ZLIB_ORACLE
        {.what = "szx 128K, compressed", .bytes = szx(2, 0x07, 0, b, {5, 2, 0, 1, 3, 4, 6, 7}, true),
         .read = read_szx_memory, .present = {0, 1, 2, 3, 4, 5, 6, 7}, .view = {N, 5, 2, 7}},
        {.what = "szx 128K, compressed, its SPCR after the pages, bank 6 paged in",
         .bytes = szx(2, 0x06, 0, b, {0, 1, 2, 3, 4, 5, 6, 7}, true, true), .read = read_szx_memory,
         .present = {0, 1, 2, 3, 4, 5, 6, 7}, .view = {N, 5, 2, 6}},
#endif
        {.what = "szx +3 special paging 0 1 2 3", .bytes = szx(5, 0, 0x01, b, {0, 1, 2, 3, 4, 5, 6, 7}),
         .read = read_szx_memory, .present = {0, 1, 2, 3, 4, 5, 6, 7}, .view = {0, 1, 2, 3}},
    };
}

// The list of banks, the paging and the bytes are checked apart: a wrong list fails first, and the
// bytes are then compared for the banks that were read. The size test comes before memcmp so that
// a bank beyond the eight samples fails rather than reads past the vector.
TEST(SnapshotReaders, GiveEachStoredBankAndThePaging)
{
    const std::vector<bytes_t> b = sample_banks();
    for (const reader_case& c : reader_cases()) {
        SCOPED_TRACE(c.what);
        read_result r;
        r.fault = c.read(as_bytes(c.bytes), r.memory);
        EXPECT_FALSE(r.fault.found()) << r.fault.text;
        EXPECT_EQ(r.present(), c.present);
        EXPECT_EQ(r.view(), c.view);
        for (unsigned bank : r.present()) {
            EXPECT_TRUE(bank < b.size() && std::memcmp(r.bank(bank), b[bank].data(), BANK) == 0) << "bank " << bank;
        }
    }
}

// snapdump -m writes each RAM page it reads to NAME_ram_page_N.bin, and
// snapconv's .z80 (version 3, packed) and .szx (compressed with -n left out)
// of each hand-built snapshot read the same.
TEST(SnapshotReaders, AgreeWithSnapdumpAndSnapconv)
{
    scratch_dir dir;
    if (run_in(dir, "command -v snapdump && command -v snapconv").status != 0)
        GTEST_SKIP() << "snapdump or snapconv is not installed (Debian package fuse-emulator-utils)";
    for (const reader_case& c : reader_cases()) {
        SCOPED_TRACE(c.what);
        // The readers are plain functions, so comparing pointers is enough to tell the format and
        // name the file for the tools.
        const char* ext = c.read == read_sna_memory ? "sna" : c.read == read_z80_memory ? "z80" : "szx";
        write_file(dir / (std::string("s.") + ext), c.bytes);
        // Pages left from the case before would be counted as dumped: a 48K case after a 128K one
        // would seem to have eight banks.
        std::filesystem::remove_all(dir / "pages");
        std::filesystem::create_directory(dir / "pages");
        ASSERT_EQ(run_in(dir, std::string("cd pages && snapdump -m ../s.") + ext + " >/dev/null").status, 0);
        read_result r;
        r.fault = c.read(as_bytes(c.bytes), r.memory);
        std::vector<unsigned> dumped;
        for (unsigned bank = 0; bank < 16; ++bank) {
            const auto page = dir / "pages" / ("s_ram_page_" + std::to_string(bank) + ".bin");
            if (!std::filesystem::exists(page))
                continue;
            // Noted before asking whether the reader has the bank, so a bank that only snapdump
            // finds shows up when the two lists are compared below; its bytes are not touched
            // here, as there are none to compare.
            dumped.push_back(bank);
            if (holds_bank(r.memory, bank)) {
                EXPECT_EQ(read_file(page), string_of({r.bank(bank), BANK})) << "bank " << bank;
            }
        }
        EXPECT_EQ(dumped, r.present());
        // The results are named c and n and the source s, so a conversion to the source's own
        // format does not overwrite it. The commands are joined by &&, so one that fails fails the
        // whole step.
        ASSERT_EQ(run_in(dir, std::string("snapconv s.") + ext + " c.z80 2>/dev/null && snapconv -n s." + ext
                                  + " n.szx 2>/dev/null && snapconv s." + ext + " c.szx 2>/dev/null")
                      .status,
                  0);
        // Each conversion is read by the reader of its new format and compared with the first
        // reading, not with the sample banks: what is tested is that two formats of one snapshot
        // agree.
        for (const auto& [name, read] : {std::pair<const char*, memory_reader>{"c.z80", read_z80_memory},
                                         {"n.szx", read_szx_memory}, {"c.szx", read_szx_memory}}) {
            SCOPED_TRACE(name);
            const std::string converted = read_file(dir / name);
            read_result again;
            again.fault = read(as_bytes(converted), again.memory);
            EXPECT_FALSE(again.fault.found()) << again.fault.text;
            EXPECT_EQ(again.present(), r.present());
            // a bank one reading lacks fails the comparison above, not the whole test here
            for (unsigned bank : r.present()) {
                EXPECT_TRUE(holds_bank(again.memory, bank) && std::memcmp(again.bank(bank), r.bank(bank), BANK) == 0)
                    << "bank " << bank;
            }
        }
        EXPECT_TRUE(is_z80(as_bytes(read_file(dir / "c.z80"))));
    }
}

// Both recognisers are asked about each case, so a file of one format must also be refused by the
// other. Most of the refused cases are a good snapshot with one thing changed, which ties the
// refusal to that thing.
TEST(SnapshotRecognition, KnowsSnaAndZ80ByTheirStructure)
{
    const std::vector<bytes_t> b = sample_banks();
    const std::string sna = sna_48k(b);
    std::string im3 = sna;
    im3[25] = 3;
    std::string border8 = sna;
    border8[26] = 8;
    // This has the 147,487 bytes of a snapshot that stores a bank twice, but its port pages in
    // bank 3, which is not stored twice. Size and port must agree, so it is refused.
    const std::string sna_twice_of_3 = sna_128k(b, 0x03) + std::string(BANK, '\0');
    const std::string v1 = z80_v1(b, false);
    const std::string v1_packed = z80_v1(b, true);
    std::string v1_packed_flag_off = v1_packed;
    // Clears the packed flag: 0x2E becomes 0x0E. The RAM is then taken as plain, and the packed
    // stream is not 48K long.
    v1_packed_flag_off[12] = 0x0E;
    // One block is enough for recognition. Cut after two bytes of the three-byte block header it
    // is refused; with the header whole and the block's data gone it is still known as a .z80, and
    // the loss is left for the reader to tell.
    const std::string v3 = z80_v23(54, 4, 0, 0, {{3, &b[0], true}});
    std::string mode_11 = v3;
    mode_11[34] = 11;
    std::string v2_mode_5 = z80_v23(23, 5, 0, 0, {{3, &b[0], true}});
    std::string extra_40 = v3;
    extra_40[30] = 40;
    const struct {
        const char* what;
        std::string bytes;
        bool sna;
        bool z80;
    } cases[] = {
        {"sna 48K", sna, true, false},
        {"sna 128K", sna_128k(b, 0x10), true, false},
        {"sna 128K, bank 2 paged and stored twice", sna_128k(b, 0x02), true, false},
        {"sna 128K size with bank 3 paged stored twice", sna_twice_of_3, false, false},
        {"sna cut by a byte", sna.substr(0, sna.size() - 1), false, false},
        {"sna with interrupt mode 3", im3, false, false},
        {"sna with border 8", border8, false, false},
        {"z80 v1", v1, false, true},
        {"z80 v1 packed", v1_packed, false, true},
        {"z80 v1 packed, flag off", v1_packed_flag_off, false, false},
        {"z80 v1 packed, cut", v1_packed.substr(0, v1_packed.size() - 1), false, false},
        {"z80 v1 cut", v1.substr(0, v1.size() - 1), false, false},
        {"z80 v3", v3, false, true},
        {"z80 v3, mode 11", mode_11, false, false},
        {"z80 v2, mode 5", v2_mode_5, false, false},
        {"z80 v2, mode 9", z80_v23(23, 9, 0, 0, {{3, &b[0], true}}), false, true},
        {"z80 v3, extra length 40", extra_40, false, false},
        {"z80 v3, no room for a block header", v3.substr(0, 32 + 54 + 2), false, false},
        {"z80 v3, a block header, its block cut", v3.substr(0, 32 + 54 + 3), false, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(is_sna(as_bytes(c.bytes)), c.sna);
        EXPECT_EQ(is_z80(as_bytes(c.bytes)), c.z80);
    }
}

// Prints each entry to a temporary stream and reads its first line back, line feed included.
// Numbers start at 1.
std::vector<std::string> listing(const medium_files& list)
{
    std::vector<std::string> lines;
    for (std::size_t i = 0; i < list.count; ++i) {
        std::FILE* out = temporary_stream();
        list_snapshot_file(out, i + 1, list.files[i]);
        // Between writing to a stream and reading from it the C library needs a repositioning;
        // this also goes back to the start.
        std::rewind(out);
        char line[128] = {};
        EXPECT_NE(std::fgets(line, sizeof line, out), nullptr);
        std::fclose(out);
        lines.push_back(line);
    }
    return lines;
}

TEST(SnapshotFiles, ListTheRunsInViewThenEachBankOutOfView)
{
    const std::vector<bytes_t> b = sample_banks();
    // Port value 3 puts bank 3 at 0xC000, so the source in bank 4 is out of view. It is still
    // listed, after the runs in view and with an address as if the bank were at 0xC000.
    const std::string s = szx(2, 0x03, 0, b, {5, 2, 0, 1, 3, 4, 6, 7});
    medium_files list{};
    read_szx_files(as_bytes(s), list);
    EXPECT_FALSE(list.fault.found()) << list.fault.text;
    const std::vector<std::string> expected = {
        "#1   bank 2 0x84B7   150 lines   3773 bytes   lines 1-150\n",
        "#2   bank 4 0xD000    20 lines    500 bytes   lines 10-29\n",
    };
    EXPECT_EQ(listing(list), expected);
    ASSERT_EQ(list.count, 2u);
    // The choice is a pointer into the list's own array, not a copy, so it is good only until the
    // list is released.
    EXPECT_EQ(choose_longest_run(list), &list.files[0]);
    const bytes_t records = source_records(1, 150);
    EXPECT_EQ(bytes_t(list.files[0].records.begin(), list.files[0].records.end()), records);
    EXPECT_STREQ(show_snapshot_file_name(list.files[1]).text, "bank4-0xD000");
    release_medium_files(list);
}

TEST(SnapshotFiles, FindARunAcrossTwoBanksTheProcessorSeesInARow)
{
    std::vector<bytes_t> b = sample_banks();
    // Stands for the memory from 0x4000 up. The records take 7,770 bytes, of which 100 fall in
    // bank 5 and 7,670 in bank 2.
    bytes_t ram(3 * BANK, 0);
    const bytes_t records = source_records(100, 300);
    plant(ram, BANK - 100, records);
    b[5].assign(ram.begin(), ram.begin() + BANK);
    // Replaces the whole of bank 2, with the source sample_banks() had put there. That is why just
    // one run is expected.
    b[2].assign(ram.begin() + BANK, ram.begin() + 2 * BANK);
    const std::string s = sna_48k(b);
    medium_files list{};
    read_sna_files(as_bytes(s), list);
    ASSERT_EQ(list.count, 1u);
    // A run over two banks is put down to the bank it starts in, at 0x7F9C.
    EXPECT_EQ(detail_of<snapshot_run_detail>(list.files[0]).bank, 5u);
    EXPECT_EQ(detail_of<snapshot_run_detail>(list.files[0]).address, 0x8000 - 100);
    EXPECT_EQ(list.files[0].length, records.size());
    release_medium_files(list);
}

TEST(SnapshotFiles, ChooseTheLongestRunTheLowestAddressOnATie)
{
    // The array is on the stack and only lent to the list, so the list is not released here. Of
    // the two runs of 300 bytes the one at the lower address comes last, so a choice of the first
    // longest one would fail.
    medium_file files[3] = {};
    const unsigned lengths[] = {100, 300, 300}, addresses[] = {0xC000, 0xD000, 0x9000};
    for (std::size_t i = 0; i < 3; ++i) {
        files[i].length = lengths[i];
        put_detail(files[i], snapshot_run_detail{.address = static_cast<std::uint16_t>(addresses[i]), .lines = 0,
                                                 .first_line = 0, .last_line = 0, .bank = 0});
    }
    medium_files list{};
    list.files = files;
    list.count = 3;
    EXPECT_EQ(choose_longest_run(list), &files[2]);
    // An empty list is told by its count; the pointer still leads to the three files.
    list.count = 0;
    EXPECT_EQ(choose_longest_run(list), nullptr);
}

// The count of runs shows that damage does not throw away what was read before it.
struct damage_case {
    const char* what;
    std::string bytes;
    files_reader read;
    const char* fault;
    std::size_t runs;  // found in the banks read before the damage
};

TEST(SnapshotFiles, TellDamageAfterTheRunsReadBeforeIt)
{
    const std::vector<bytes_t> b = sample_banks();
    // Page 5 is bank 2 with its 150 lines, read whole before the trouble in page 7. This order
    // gives the one run expected of each case built on it.
    const std::string v3 = z80_v23(54, 4, 0, 0, {{5, &b[2], false}, {7, &b[4], true}});
    std::string page_19 = z80_v23(54, 4, 0, 0, {{5, &b[2], false}, {19, &b[4], false}});
    // The three bytes are a block header: length 0x0104, low byte first, which is 260, then the
    // page. 65 runs of four bytes fill it exactly.
    std::string overflow = z80_v23(54, 4, 0, 0, {{5, &b[2], false}}) + "\x04\x01\x03";  // 260 packed bytes, page 3
    // 64 runs make 16,320 bytes and still fit the 16,384 of a page; the 65th goes over.
    for (int run = 0; run < 65; ++run)
        overflow += std::string("\xED\xED\xFF\x00", 4);  // 65 runs of 255 zeros: 16,575 bytes
    const std::string ramp_cut = szx(2, 0, 0, b, {2, 4});
    std::string bank_9 = szx(2, 0, 0, b, {2, 4});
    // The bank number is the byte just before the data of the last block, and those data are the
    // file's last 16,384 bytes.
    bank_9[bank_9.size() - BANK - 1] = 9;
#if ZLIB_ORACLE
    std::string check_fails = szx(2, 0, 0, b, {2, 4}, true);
    // The compressed data stay whole, so inflating gives all the bytes and only the check at the
    // end can tell.
    check_fails.back() ^= 1;  // the last byte of the Adler-32
#endif
    std::string sna_copies = sna_128k(b, 0x02);
    // The third bank stored is the second copy of bank 2; one bit of its sixth byte is turned.
    sna_copies[27 + 2 * BANK + 5] ^= 1;
    // The cuts are measured from the end. A plain RAMP block is 11 + 16,384 bytes, so cutting
    // 16,384 + 7 leaves its four-letter name without its length. In the packed version 1 file the
    // last four bytes are the end mark; with text in their place the unpacking goes on past a full
    // 48K. The last .sna is cut after banks 1 and 3, just where bank 4 would start.
    const damage_case cases[] = {
        {"z80 block past the end", v3.substr(0, v3.size() - 1), read_z80_files,
         "the block of page 7 runs past the end of the file", 1},
        {"z80 page out of range", page_19, read_z80_files, "page 19 is no page of a .z80 file", 1},
        {"z80 packed run overflows its page", overflow, read_z80_files,
         "page 3: a packed run overflows its 16K, or the block ends inside one", 1},
        {"z80 v1 packed RAM runs on past 48K", z80_v1(b, true).substr(0, z80_v1(b, true).size() - 4) + "xxxx",
         read_z80_files, "its packed RAM unpacks to more than 48K, or ends inside a run", 1},
        {"szx block past the end", ramp_cut.substr(0, ramp_cut.size() - 1), read_szx_files,
         "its RAMP block runs past the end of the file", 1},
        {"szx bank out of range", bank_9, read_szx_files, "RAMP bank 9 is out of range for its machine", 1},
        {"szx cut in a block header", ramp_cut.substr(0, ramp_cut.size() - BANK - 7), read_szx_files,
         "ends inside a block header", 1},
#if ZLIB_ORACLE
        {"szx zlib stream fails its check", check_fails, read_szx_files, "RAMP bank 4: its zlib stream fails its check", 1},
#endif
        {"sna 128K, the copies of bank 2 differ", sna_copies, read_sna_files, "holds bank 2 twice, and the copies differ", 1},
        {"sna 128K cut", sna_128k(b, 0).substr(0, 27 + 3 * BANK + 4 + 2 * BANK), read_sna_files, "ends inside bank 4", 1},
    };
    for (const damage_case& c : cases) {
        SCOPED_TRACE(c.what);
        medium_files list{};
        c.read(as_bytes(c.bytes), list);
        EXPECT_STREQ(list.fault.text, c.fault);
        EXPECT_EQ(list.count, c.runs);
        release_medium_files(list);
    }
}

// A cut anywhere reads cleanly or tells damage, and what it lists is GENS
// source inside the memory read. Every cut of the packed ones; of the large
// ones, the cuts in and around each header and bank edge.
TEST(SnapshotFiles, ReadEveryPrefixCleanlyOrTellDamage)
{
    // The large cases use the sample banks; the ones cut at each byte use banks that are nearly
    // all zeros, which pack to little, so that trying each length stays affordable.
    const std::vector<bytes_t> b = sample_banks();
    bytes_t zero(BANK, 0);
    bytes_t sparse = zero;
    plant(sparse, 0x100, source_records(1, 40));
    const struct {
        const char* what;
        std::string bytes;
        files_reader read;
        bool every_cut;
    } cases[] = {
        {"z80 v3", z80_v23(55, 7, 0x07, 0x00, {{8, &sparse, true}, {5, &zero, true}, {3, &sparse, true}}), read_z80_files, true},
        {"z80 v2", z80_v23(23, 0, 0, 0, {{8, &sparse, true}, {4, &zero, true}}), read_z80_files, true},
        {"z80 v1 packed", z80_v1({zero, zero, sparse, zero, zero, sparse, zero, zero}, true), read_z80_files, true},
        {"sna 128K", sna_128k(b, 0x04), read_sna_files, false},
        {"szx 128K", szx(2, 0x04, 0, b, {5, 2, 4, 0, 1}), read_szx_files, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The uncut reading is the measure for the cuts. It must list something, or the checks on
        // the runs would have nothing to compare with.
        medium_files whole{};
        c.read(as_bytes(c.bytes), whole);
        ASSERT_GT(whole.count, 0u);
        // The length runs up to the whole size, so the last round is the uncut snapshot, which
        // must read without damage.
        for (std::size_t size = 0; size <= c.bytes.size(); ++size) {
            // How far the cut lies past the last 16K step counted from offset 27, the length of a
            // .sna header. Sizes under 100 get 0, which also keeps the subtraction from wrapping
            // below 27.
            const std::size_t from_edge = size < 100 ? 0 : (size - 27) % BANK;
            // Of a large snapshot, cuts within 12 bytes of such a step are kept, and elsewhere one
            // in 997, which spreads a few over the inside of the banks.
            if (!c.every_cut && size > 100 && from_edge > 12 && from_edge < BANK - 12 && size % 997 != 0)
                continue;
            const std::string cut = c.bytes.substr(0, size);
            medium_files list{};
            c.read(as_bytes(cut), list);
            for (std::size_t i = 0; i < list.count; ++i) {
                const auto records = list.files[i].records;
                ASSERT_TRUE(is_gens_source(records)) << "cut at " << size;
                // A cut may shorten a run but must not make one up: the bytes listed have to occur
                // within a run of the uncut snapshot.
                ASSERT_TRUE(std::any_of(whole.files, whole.files + whole.count, [&](const medium_file& w) {
                    return std::search(w.records.begin(), w.records.end(), records.begin(), records.end()) != w.records.end();
                })) << "cut at " << size << ": a run the whole snapshot does not hold";
            }
            if (size == c.bytes.size()) {
                EXPECT_FALSE(list.fault.found()) << list.fault.text;
            }
            release_medium_files(list);
        }
        release_medium_files(whole);
    }
}

// Collects the runs in the order the scan gives them. The scan keeps its place between calls, and
// run is overwritten by each, so it is copied out before the next.
std::vector<source_run> runs_in(std::span<const std::uint8_t> memory)
{
    std::vector<source_run> runs;
    source_scan scan{};
    EXPECT_TRUE(start_source_scan(memory, scan));
    source_run run{};
    while (find_source_run(scan, run))
        runs.push_back(run);
    return runs;
}

// The tests in random memory ask for this rather than for equal bounds: bytes before a stream may
// happen to form a record that belongs in front of it, and the run then starts earlier. The stream
// must lie in a single run, not be spread over two.
bool lies_inside_one(const std::vector<source_run>& runs, std::size_t at, std::size_t size)
{
    for (const source_run& run : runs)
        if (run.at <= at && at + size <= run.at + run.size)
            return true;
    return false;
}

TEST(SourceScan, FindsARecordStreamPlantedAnywhereInRandomMemory)
{
    std::mt19937 random(5);
    for (int trial = 0; trial < 2000; ++trial) {
        bytes_t memory = random_bank(random);
        // line numbers that hold 0x0D: 13 (0x000D) and 3328-3583 (0x0Dxx)
        const unsigned first = trial == 0 ? 10 : trial == 1 ? 3320 : 1 + static_cast<unsigned>(random() % 30000);
        // Four records are the fewest that count as a run, and their text is well above the 32
        // bytes also needed.
        const bytes_t records = source_records(first, 4 + static_cast<unsigned>(random() % 40));
        // The + 1 lets a stream end at the very last byte of memory.
        const std::size_t at = random() % (memory.size() - records.size() + 1);
        plant(memory, at, records);
        const std::vector<source_run> runs = runs_in(memory);
        ASSERT_TRUE(lies_inside_one(runs, at, records.size())) << "trial " << trial << " at " << at;
    }
}

// Junk before the stream makes a run of its own, whose last record swallows
// the stream's first and whose line numbers are above the stream's: the
// stream still lies inside one run.
TEST(SourceScan, FindsAStreamThatAnotherRunRunsInto)
{
    bytes_t memory(512, 0);
    bytes_t junk = source_records(20000, 5);
    junk.pop_back();  // its last record runs on into the stream's first
    // 0x2041 is stored as 0x41 0x20, which reads as text, so the junk's last record ends only at
    // the 0x0D of the stream's first. The next number, 0x2042 or 8258, is below 20004 and ends
    // that run. The stream's first record thus has to be found again, by a run that overlaps the
    // one before.
    const bytes_t stream = source_records(0x2041, 6);  // first line number: bytes 'A' ' ', text
    plant(memory, 10, junk);
    plant(memory, 10 + junk.size(), stream);
    const std::vector<source_run> runs = runs_in(memory);
    EXPECT_TRUE(lies_inside_one(runs, 10 + junk.size(), stream.size()));
    EXPECT_TRUE(lies_inside_one(runs, 10, junk.size() - 10));
}

TEST(SourceScan, FindsNoRunInMemoryThatHoldsNoSource)
{
    std::mt19937 random(99);
    std::size_t found = 0;
    for (int trial = 0; trial < 1000; ++trial) {
        bytes_t memory(8 * BANK);
        for (std::size_t i = 0; i < memory.size(); i += 4) {
            const std::uint32_t r = static_cast<std::uint32_t>(random());
            std::memcpy(&memory[i], &r, 4);
        }
        // Each bank is scanned by itself, so a thousand rounds make 8,000 scans of 16K, none of
        // which may find a run by chance.
        for (std::size_t bank = 0; bank < 8; ++bank)
            found += runs_in(std::span<const std::uint8_t>(memory).subspan(bank * BANK, BANK)).size();
    }
    EXPECT_EQ(found, 0u);
    EXPECT_TRUE(runs_in(bytes_t(8 * BANK, 0)).empty());
    // a BASIC program: line numbers high byte first, then a length whose high
    // byte is 0, the numbers in its text marked by 0x0E
    const std::string line = std::string("\x00\x0A\x10\x00\xF5\"HELLO\";1\x0E\x00\x00\x01\x00\x00\x0D", 20);
    std::string program;
    while (program.size() < BANK)
        program += line;
    EXPECT_TRUE(runs_in(as_bytes(program)).empty());
}

// The limits are four records and 32 bytes of text. Each case that must fail misses one of them
// and meets the other, so neither can be dropped unnoticed.
TEST(SourceScan, FindsTheShortestRunThatCounts)
{
    const struct {
        const char* what;
        unsigned lines;
        std::size_t text;
        bool found;
    } cases[] = {
        {"4 records, 32 bytes of text", 4, 8, true},
        {"3 records, 48 bytes of text", 3, 16, false},
        {"4 records, 28 bytes of text", 4, 7, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Zeros before and after keep the records off the edges of memory and cannot join the run,
        // so it must start at exactly 64.
        bytes_t memory(64, 0);
        for (unsigned n = 1; n <= c.lines; ++n) {
            memory.push_back(static_cast<std::uint8_t>(n));
            memory.push_back(0);
            memory.insert(memory.end(), c.text, 'x');
            memory.push_back(0x0D);
        }
        memory.insert(memory.end(), 64, 0);
        const std::vector<source_run> runs = runs_in(memory);
        ASSERT_EQ(runs.size(), c.found ? 1u : 0u);
        if (c.found) {
            EXPECT_EQ(runs[0].at, 64u);
            EXPECT_EQ(runs[0].lines, c.lines);
            EXPECT_EQ(runs[0].first_line, 1u);
            EXPECT_EQ(runs[0].last_line, c.lines);
        }
    }
}

// The scan's rule followed the plain way: from every 0x0D, the run that starts
// there walked record by record to its end. What the scan finds must be this.
namespace reference {
// The highest size_t, which cannot be an offset in memory; the functions below return it for "not
// found".
constexpr std::size_t NONE = ~std::size_t{0};

unsigned word_at(std::span<const std::uint8_t> m, std::size_t at) { return m[at] + 256u * m[at + 1]; }

std::size_t next_end(std::span<const std::uint8_t> m, std::size_t from)
{
    for (std::size_t at = from; at < m.size(); ++at)
        if (m[at] == 0x0D)
            return at;
    return NONE;
}

// The two bytes of the number are passed over unread, since either may be 0x0D. After them the
// first 0x0D ends the record. A byte that is not source text, or the end of memory before a 0x0D,
// means there is no record.
std::size_t record_end(std::span<const std::uint8_t> m, std::size_t start)
{
    for (std::size_t at = start + 2; at < m.size(); ++at) {
        if (m[at] == 0x0D)
            return at;
        if (!is_source_text(m[at]))
            return NONE;
    }
    return NONE;
}

// The earliest start of a first record ending at end, its line number below
// limit, its text of text bytes and at most 79 of them, not before last_end - 1.
std::size_t first_record(std::span<const std::uint8_t> m, std::size_t last_end, std::size_t end, unsigned limit)
{
    const std::size_t earliest = last_end == NONE || last_end == 0 ? 0 : last_end - 1;
    for (std::size_t start = earliest; start + 2 <= end; ++start) {
        // Starts too far back are skipped rather than ending the search. Going upwards, the first
        // start that fits gives the longest text.
        if (end - start - 2 > 79)
            continue;
        bool text = true;
        for (std::size_t at = start + 2; at < end; ++at)
            text = text && is_source_text(m[at]);
        const unsigned number = word_at(m, start);
        if (text && number >= 1 && number < limit)
            return start;
    }
    return NONE;
}

std::vector<source_run> runs(std::span<const std::uint8_t> m)
{
    std::vector<source_run> found;
    // start and end_of_last are the bounds of the run remembered last, with 0 as the end while
    // there is none. ends_at is the next 0x0D in it that ends a record.
    std::size_t last_end = NONE, start = 0, end_of_last = 0, ends_at = 0;
    for (std::size_t end = next_end(m, 0); end != NONE; last_end = end, end = next_end(m, end + 1)) {
        // A walk from a record's end inside the last run would only find the rest of that run
        // again. A 0x0D that is part of a line number there is not skipped, as a different run may
        // start from it.
        if (end_of_last != 0 && end + 1 < end_of_last && end == ends_at) {
            // The next record's number is at end + 1 and end + 2, so the search for its end starts
            // at end + 3 and does not stop at a 0x0D in the number.
            ends_at = next_end(m, end + 3);
            continue;
        }
        std::size_t next = end + 1;
        // A run needs a second record right after this 0x0D, whole and numbered from 1 to 32767.
        // As next is at most m.size(), the subtraction cannot wrap.
        if (m.size() - next < 2 || word_at(m, next) == 0 || word_at(m, next) > 32767 || record_end(m, next) == NONE)
            continue;
        // The number of the second record is the limit, so the first is below it and the run
        // ascends from the start.
        const std::size_t first = first_record(m, last_end, end, word_at(m, next));
        if (first == NONE)
            continue;
        // The last line is filled in by the walk, which takes at least one step: its conditions
        // for the second record have just been checked.
        source_run run{first, 0, 1, word_at(m, first), 0};
        std::size_t text = end - first - 2;
        // Numbers must rise strictly, so an equal one ends the run too. For the second record the
        // comparison is left out, because last_line is still 0 and first_record has already seen
        // to the order.
        while (m.size() - next >= 2 && word_at(m, next) <= 32767 && (run.lines == 1 || word_at(m, next) > run.last_line)
               && record_end(m, next) != NONE) {
            const std::size_t ends = record_end(m, next);
            ++run.lines;
            run.last_line = word_at(m, next);
            // Counts text alone, without the two number bytes and the 0x0D.
            text += ends - next - 2;
            next = ends + 1;
        }
        run.size = next - first;
        // Drops runs too small to count and those wholly inside the last one. A run that only
        // overlaps it is kept, which is how a stream that junk has run into is still found.
        if (run.lines < 4 || text < 32 || (end_of_last != 0 && run.at >= start && run.at + run.size <= end_of_last))
            continue;
        // Only a run that reaches further is remembered, so end_of_last does not go back.
        if (end_of_last == 0 || run.at + run.size > end_of_last) {
            start = run.at;
            end_of_last = run.at + run.size;
            ends_at = next_end(m, end + 3);
        }
        found.push_back(run);
    }
    return found;
}
}  // namespace reference

std::string shown(const std::vector<source_run>& runs)
{
    std::string text;
    for (const source_run& r : runs)
        text += std::to_string(r.at) + "+" + std::to_string(r.size) + ":" + std::to_string(r.lines) + " lines "
                + std::to_string(r.first_line) + "-" + std::to_string(r.last_line) + "\n";
    return text;
}

// Records of the given line numbers, each of text_size(random) text bytes drawn
// from what a record's text and its neighbours can hold.
bytes_t records_of(const std::vector<unsigned>& numbers, std::mt19937& random, std::size_t most_text)
{
    // Control bytes, plain text and high bytes mixed. Whether a byte counts as text is not decided
    // here; one that does not breaks its record.
    static const std::uint8_t text_bytes[] = {0x20, 0x09, 'A', ';', 0x7F, 0x80, 0xFF};
    bytes_t records;
    for (const unsigned n : numbers) {
        records.push_back(static_cast<std::uint8_t>(n & 0xFF));
        records.push_back(static_cast<std::uint8_t>(n >> 8));
        // Draws a length from 0 to most_text, both included, so a record may have no text at all.
        for (std::size_t i = random() % (most_text + 1); i > 0; --i)
            records.push_back(text_bytes[random() % std::size(text_bytes)]);
        records.push_back(0x0D);
    }
    return records;
}

// Memory of every shape that made the walk from each 0x0D long or tricky:
// ascending records too short to count, line numbers that hold 0x0D, records
// run into one another, bytes of few values; against the plain walk.
TEST(SourceScan, FindsWhatTheWalkFromEveryEndFinds)
{
    std::mt19937 random(41);
    // Steps from 1 to most_step, which must not be 0; with 1 the numbers are consecutive. Stops
    // early rather than go past 32767.
    const auto ascending = [&](unsigned first, std::size_t count, unsigned most_step) {
        std::vector<unsigned> numbers;
        for (unsigned n = first; numbers.size() < count && n <= 32767; n += 1 + static_cast<unsigned>(random() % most_step))
            numbers.push_back(n);
        return numbers;
    };
    const auto few_values = [&](std::size_t size) {
        // 0x0D is listed twice, so that one byte in five is a possible record end.
        static const std::uint8_t values[] = {0x0D, 0x0D, 0x00, 0x01, 0x02, 0x09, 0x20, 0x41, 0x7F, 0xFF};
        bytes_t m(size);
        for (std::uint8_t& b : m)
            b = values[random() % std::size(values)];
        return m;
    };
    // Each case is a function and not a finished memory, so that each trial draws a new one from
    // the shared generator.
    const struct {
        const char* what;
        std::function<bytes_t()> make;
    } cases[] = {
        {"random bytes", [&] { return random_bank(random); }},
        {"bytes of few values", [&] { return few_values(2048); }},
        {"text bytes, one in 16 a 0x0D and one in 32 a 0",
         [&] {
             bytes_t m(8192);
             for (std::uint8_t& b : m) {
                 const unsigned r = random() % 32;
                 // Two of the 32 values give the 0x0D. The rest, apart from a zero and a tab, are
                 // spread over 0x20-0x7F.
                 b = r < 2 ? 0x0D : r == 2 ? 0x00 : r == 3 ? 0x09 : static_cast<std::uint8_t>(0x20 + random() % 0x60);
             }
             return m;
         }},
        {"empty ascending records", [&] { return records_of(ascending(1, 3000, 1), random, 0); }},
        {"ascending records of at most 2 bytes of text", [&] { return records_of(ascending(1, 2000, 3), random, 2); }},
        {"line numbers 13, 269, ... and 3328-3583, text of 0-1 bytes",
         [&] {
             // These numbers have 0x0D as their low byte, those of the second loop as their high
             // byte. 3341, 0x0D0D, belongs to the first and may come from the second as well; the
             // sort then leaves it twice in a row, and the repeat ends a run.
             std::vector<unsigned> numbers;
             for (unsigned n = 13; n < 8000; n += 256)
                 numbers.push_back(n);
             for (unsigned n = 3328; n < 3584; n += 1 + static_cast<unsigned>(random() % 3))
                 numbers.push_back(n);
             std::sort(numbers.begin(), numbers.end());
             return records_of(numbers, random, 1);
         }},
        {"streams of all lengths back to back, runs broken by junk and descents",
         [&] {
             bytes_t m;
             while (m.size() < BANK) {
                 const bytes_t records = records_of(ascending(1 + static_cast<unsigned>(random() % 4000), 1 + random() % 12, 300),
                                                    random, random() % 2 ? 3 : 20);
                 m.insert(m.end(), records.begin(), records.end());
                 const bytes_t junk = few_values(random() % 4);
                 m.insert(m.end(), junk.begin(), junk.end());
             }
             return m;
         }},
        {"a run cut off by the end of memory, and one in few values",
         [&] {
             bytes_t m = few_values(300);
             const bytes_t records = records_of(ascending(1, 40, 2), random, 12);
             // Takes off the last 0x0D and up to two bytes more, so the last record has no end and
             // must not be counted.
             m.insert(m.end(), records.begin(), records.end() - 1 - static_cast<std::ptrdiff_t>(random() % 3));
             return m;
         }},
        {"every byte 0x0D", [&] { return bytes_t(600, 0x0D); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        for (int trial = 0; trial < 12; ++trial) {
            const bytes_t memory = c.make();
            const std::vector<source_run> expected = reference::runs(memory);
            EXPECT_EQ(shown(runs_in(memory)), shown(expected)) << "trial " << trial;
            // and every start and end of it, where a run meets the memory's edges
            const std::size_t cut = random() % (memory.size() + 1);
            const std::span<const std::uint8_t> tail = std::span<const std::uint8_t>(memory).subspan(cut);
            EXPECT_EQ(shown(runs_in(tail)), shown(reference::runs(tail))) << "trial " << trial << " from " << cut;
            const std::span<const std::uint8_t> head = std::span<const std::uint8_t>(memory).first(cut);
            EXPECT_EQ(shown(runs_in(head)), shown(reference::runs(head))) << "trial " << trial << " to " << cut;
        }
    }
    // Four records with 32 bytes of text take 44 bytes, so nothing can be found here: what counts
    // is that both ways handle memory that ends within a number or a record.
    for (std::size_t size = 0; size <= 12; ++size) {  // memory too short for a record, and just long enough
        for (int trial = 0; trial < 200; ++trial) {
            const bytes_t memory = few_values(size);
            EXPECT_EQ(shown(runs_in(memory)), shown(reference::runs(memory))) << size;
        }
    }
}

}  // namespace

namespace {

// The RAM of a 48K machine after its ROM's start-up, as Fuse saved it
// (tests/fixtures/make-fixtures.sh): a screen, system variables, no source.
TEST(SourceScan, FindsNoRunAfterAStartUpButAStreamPlantedThere)
{
    const std::string startup = read_file(std::filesystem::path(FIXTURES) / "startup.szx");
    medium_files list{};
    read_szx_files(as_bytes(startup), list);
    EXPECT_FALSE(list.fault.found()) << list.fault.text;
    // Checked before anything is planted, so that the single run found later can only be the
    // planted one.
    EXPECT_EQ(list.count, 0u);
    release_medium_files(list);
    read_result r;
    r.fault = read_szx_memory(as_bytes(startup), r.memory);
    // The bank pointers are used below, so the test stops here if one of the three is missing.
    ASSERT_EQ(r.present(), (std::vector<unsigned>{0, 2, 5}));
    // The banks are joined in address order, so offset 0 is 0x4000 and the offsets tried are
    // 0x4100, 0x5C00 and 0x7F38.
    bytes_t view;
    for (unsigned bank : {5u, 2u, 0u})
        view.insert(view.end(), r.bank(bank), r.bank(bank) + BANK);
    // 732 bytes: 9 records of 23 and 21 of 25. Planted 200 bytes below 0x8000, the stream has 532
    // on the other side.
    const bytes_t records = source_records(1, 30);
    // in the screen, among the system variables, across 0x8000, at the very end
    for (const std::size_t at : {std::size_t{0x100}, std::size_t{0x1C00}, std::size_t{0x4000 - 200}, view.size() - records.size()}) {
        SCOPED_TRACE(at);
        // A new copy for each place, so that the stream planted before is gone and one run is left
        // to find.
        bytes_t memory = view;
        plant(memory, at, records);
        const std::vector<source_run> runs = runs_in(memory);
        ASSERT_EQ(runs.size(), 1u);
        // The bounds must match exactly here: the bytes around the four places add no record to
        // the run.
        EXPECT_EQ(runs[0].at, at);
        EXPECT_EQ(runs[0].size, records.size());
    }
}

}  // namespace
