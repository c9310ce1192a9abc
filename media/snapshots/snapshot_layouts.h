// Layouts of the emulator snapshots: .sna, .z80 and .szx. A snapshot is a
// machine's RAM at one moment, in 16 KiB banks. All numbers little-endian.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

// The Spectrum's RAM: 16 KiB banks, numbered as the 128K machines number them,
// so that a 48K machine's RAM is banks 5, 2 and 0 at 0x4000, 0x8000 and 0xC000.
namespace spectrum_ram {
inline constexpr std::size_t BANK_SIZE = 0x4000;
inline constexpr unsigned MOST_BANKS = 64;           // the Pentagon 1024
inline constexpr std::uint8_t SCREEN_BANK = 5;       // at 0x4000 on every machine
inline constexpr std::uint8_t MIDDLE_BANK = 2;       // at 0x8000
inline constexpr std::uint8_t TOP_BANK_48K = 0;      // at 0xC000 on a 48K machine
inline constexpr unsigned PAGED_AT = 0xC000;         // where port 0x7FFD pages a bank in
inline constexpr unsigned PAGING_BANK_MASK = 0x07;   // port 0x7FFD: the bank at 0xC000
// Port 0x1FFD on the +2A and +3: bit 0 maps RAM over the whole 64K, bits 1-2
// choose which four banks.
inline constexpr unsigned SPECIAL_PAGING = 0x01;
inline constexpr unsigned SPECIAL_SHIFT = 1;
inline constexpr std::uint8_t SPECIAL_BANKS[4][4] = {{0, 1, 2, 3}, {4, 5, 6, 7}, {4, 5, 6, 3}, {4, 7, 6, 3}};
inline constexpr unsigned SCORPION_HIGH_BANK = 0x10;  // port 0x1FFD: bank 8 up at 0xC000
}  // namespace spectrum_ram

// .sna: a 27-byte register header, then the RAM from 0x4000.
//
//   0    1      I
//   1    18     HL' DE' BC' AF' HL DE BC IY IX
//   19   1      bit 2: IFF2
//   20   1      R
//   21   2      AF
//   23   2      SP (the PC is on the stack at SP)
//   25   1      interrupt mode
//   26   1      border colour
//   27   49152  RAM 0x4000-0xFFFF: banks 5, 2 and (48K) 0
// 128K, after the same 49,179 bytes (the third bank the one paged at 0xC000):
//   +0   2      PC
//   +2   1      the last value written to port 0x7FFD
//   +3   1      TR-DOS paged in (ignored)
//   +4          the other banks in ascending order, without 5, 2 and the paged one
namespace sna {
inline constexpr std::size_t INTERRUPT_MODE_AT = 25;
inline constexpr std::size_t BORDER_AT = 26;
inline constexpr std::size_t HEADER_SIZE = 27;
inline constexpr std::uint8_t MOST_INTERRUPT_MODE = 2;
inline constexpr std::uint8_t MOST_BORDER = 7;
inline constexpr std::size_t SIZE_48K = HEADER_SIZE + 3 * spectrum_ram::BANK_SIZE;
inline constexpr std::size_t PC_AT = SIZE_48K;
inline constexpr std::size_t PORT_7FFD_AT = PC_AT + 2;
inline constexpr std::size_t TRDOS_AT = PORT_7FFD_AT + 1;
inline constexpr std::size_t OTHER_BANKS_AT = TRDOS_AT + 1;
inline constexpr unsigned BANKS_128K = 8;
inline constexpr std::size_t SIZE_128K = OTHER_BANKS_AT + 5 * spectrum_ram::BANK_SIZE;
// When the paged bank is 2 or 5 it is stored twice, and every other bank once more.
inline constexpr std::size_t SIZE_128K_TWICE = SIZE_128K + spectrum_ram::BANK_SIZE;
static_assert(SIZE_48K == 49179 && SIZE_128K == 131103 && SIZE_128K_TWICE == 147487);
}  // namespace sna

// .z80: a 30-byte header; version 1 then holds the 48K RAM, versions 2 and 3
// an extra header and then blocks of memory, each a 16K page.
//
//   0    6    A F BC HL
//   6    2    PC; 0: version 2 or 3, whose PC is at 32
//   8    4    SP I R
//   12   1    bit 0: R bit 7; bits 1-3: border; bit 5: version 1's RAM is compressed
//   13   16   DE BC' DE' HL' A' F' IY IX IFF1 IFF2
//   29   1    bits 0-1: interrupt mode
//   30        version 1: the RAM from 0x4000, 49,152 bytes, or compressed and
//             then the end mark 00 ED ED 00
//   30   2    versions 2 and 3: the extra header's length, from 32
//   32   2    PC
//   34   1    hardware mode
//   35   1    the last value written to port 0x7FFD
//   37   1    bit 7: a modified machine (48K → 16K, 128K → +2, +3 → +2A),
//             which maps its banks as the machine it modifies does
//   86   1    the last value written to port 0x1FFD, when the extra length is 55
// A block: its length (0xFFFF: 16,384 bytes stored as they are; any other
// length: that many packed bytes), its page number, its bytes.
// Packed bytes: ED ED n b is n copies of b; every other byte stands for itself.
namespace z80 {
inline constexpr std::size_t PC_AT = 6;
inline constexpr std::size_t FLAGS_AT = 12;
inline constexpr unsigned COMPRESSED = 0x20;  // in the flags, version 1 only
inline constexpr std::size_t HEADER_SIZE = 30;
inline constexpr std::size_t RAM_48K = 3 * spectrum_ram::BANK_SIZE;
inline constexpr std::size_t SIZE_V1 = HEADER_SIZE + RAM_48K;
inline constexpr std::uint8_t END_MARK[] = {0x00, 0xED, 0xED, 0x00};
inline constexpr std::size_t EXTRA_LENGTH_AT = 30;
inline constexpr std::size_t EXTRA_AT = 32;
inline constexpr std::size_t EXTRA_V2 = 23;
inline constexpr std::size_t EXTRA_V3 = 54;
inline constexpr std::size_t EXTRA_V3_1FFD = 55;
inline constexpr std::size_t MODE_AT = 34;
inline constexpr std::size_t PORT_7FFD_AT = 35;
inline constexpr std::size_t PORT_1FFD_AT = 86;
static_assert(PORT_1FFD_AT == EXTRA_AT + EXTRA_V3_1FFD - 1 && HEADER_SIZE == EXTRA_LENGTH_AT);

inline constexpr std::size_t BLOCK_LENGTH_AT = 0;  // in a block's header
inline constexpr std::size_t BLOCK_PAGE_AT = 2;
inline constexpr std::size_t BLOCK_HEADER_SIZE = 3;
inline constexpr unsigned STORED_AS_IS = 0xFFFF;
inline constexpr std::uint8_t RUN_MARK = 0xED;     // twice, then count and byte
inline constexpr std::size_t RUN_SIZE = 4;
inline constexpr unsigned MOST_PAGE = 18;          // page 0 and those above are refused
inline constexpr unsigned FIRST_BANK_PAGE = 3;     // 128K machines: pages 3-10 are banks 0-7
// A 48K machine's pages: 8 at 0x4000, 4 at 0x8000, 5 at 0xC000.
inline constexpr unsigned PAGE_AT_4000 = 8;
inline constexpr unsigned PAGE_AT_8000 = 4;
inline constexpr unsigned PAGE_AT_C000 = 5;

// Hardware modes, in both versions unless said.
inline constexpr std::uint8_t MODE_V2_128K = 3;       // and 4, with Interface 1
inline constexpr std::uint8_t MODE_V3_128K = 4;       // and 5, 6
inline constexpr std::uint8_t MODE_PLUS3 = 7;
inline constexpr std::uint8_t MODE_PLUS3_TOO = 8;     // as some writers put the +3
inline constexpr std::uint8_t MODE_PENTAGON = 9;
inline constexpr std::uint8_t MODE_SCORPION = 10;
inline constexpr std::uint8_t MODE_PLUS2 = 12;
inline constexpr std::uint8_t MODE_PLUS2A = 13;
inline constexpr std::uint8_t MODE_TC2048 = 14;
inline constexpr std::uint8_t MODE_TC2068 = 15;
inline constexpr std::uint8_t MODE_TS2068 = 128;
}  // namespace z80

// .szx: an 8-byte header, then blocks to the end of the file, each an ID of 4
// letters, a 32-bit length and that many bytes.
//
//   0    4    "ZXST"
//   4    1    major version (1)
//   5    1    minor version
//   6    1    machine
//   7    1    flags
// A RAMP block's body: flags (2; bit 0: compressed, a zlib stream), the bank
// (1), then 16,384 bytes or their zlib stream. An SPCR block's body: border,
// then the last values written to ports 0x7FFD and 0x1FFD (0xEFF7 on a
// Pentagon 1024).
namespace szx {
inline constexpr std::string_view SIGNATURE = "ZXST";
inline constexpr std::size_t MACHINE_AT = 6;
inline constexpr std::size_t HEADER_SIZE = 8;
inline constexpr std::size_t ID_SIZE = 4;
inline constexpr std::size_t BLOCK_LENGTH_AT = 4;
inline constexpr std::size_t BLOCK_HEADER_SIZE = 8;
inline constexpr std::string_view RAM_PAGE = "RAMP";
inline constexpr std::string_view PAGING = "SPCR";
inline constexpr std::size_t RAMP_FLAGS_AT = 0;
inline constexpr unsigned RAMP_COMPRESSED = 0x0001;
inline constexpr std::size_t RAMP_BANK_AT = 2;
inline constexpr std::size_t RAMP_DATA_AT = 3;
inline constexpr std::size_t SPCR_7FFD_AT = 1;
inline constexpr std::size_t SPCR_1FFD_AT = 2;
inline constexpr std::size_t SPCR_SIZE = 3;  // of the body, as far as it is read
static_assert(MACHINE_AT < HEADER_SIZE && BLOCK_LENGTH_AT == ID_SIZE && SIGNATURE.size() == ID_SIZE);

inline constexpr std::uint8_t MACHINE_16K = 0;
inline constexpr std::uint8_t MACHINE_48K = 1;
inline constexpr std::uint8_t MACHINE_128K = 2;
inline constexpr std::uint8_t MACHINE_PLUS2 = 3;
inline constexpr std::uint8_t MACHINE_PLUS2A = 4;
inline constexpr std::uint8_t MACHINE_PLUS3 = 5;
inline constexpr std::uint8_t MACHINE_PLUS3E = 6;
inline constexpr std::uint8_t MACHINE_PENTAGON = 7;
inline constexpr std::uint8_t MACHINE_TC2048 = 8;
inline constexpr std::uint8_t MACHINE_TC2068 = 9;
inline constexpr std::uint8_t MACHINE_SCORPION = 10;
inline constexpr std::uint8_t MACHINE_SE = 11;
inline constexpr std::uint8_t MACHINE_TS2068 = 12;
inline constexpr std::uint8_t MACHINE_PENTAGON512 = 13;
inline constexpr std::uint8_t MACHINE_PENTAGON1024 = 14;
inline constexpr std::uint8_t MACHINE_48K_NTSC = 15;
inline constexpr std::uint8_t MACHINE_128KE = 16;
}  // namespace szx
