// A snapshot's RAM as one model whatever the format: the machine's banks, each
// 16 KiB and stored or not, and the banks its processor sees.
#pragma once

#include "medium_fault.h"
#include "snapshot_layouts.h"

#include <cstddef>
#include <cstdint>
#include <span>

// How a machine maps banks into the processor's 64K.
enum snapshot_paging : std::uint8_t {
    PAGING_48K,           // banks 5, 2, 0 for good
    PAGING_128K,          // 5, 2 and port 0x7FFD's bank at 0xC000
    PAGING_PLUS3,         // the same, or port 0x1FFD's special paging: four banks, no ROM
    PAGING_SCORPION,      // port 0x1FFD bit 4 adds 8 to the bank at 0xC000
    PAGING_PENTAGON512,   // port 0x7FFD bits 6-7 are bank bits 3-4
    PAGING_PENTAGON1024,  // and bit 5 bank bit 5
};

inline constexpr std::uint8_t NO_BANK = 0xFF;  // ROM, or a bank the snapshot does not hold

// A bank stored as it is stays where it is in the snapshot's bytes; one
// unpacked is in the memory's own bytes.
struct snapshot_memory {
    std::uint8_t* bytes;     // malloc'd: room for the processor's view, then for each bank unpacked
    const std::uint8_t* banks[spectrum_ram::MOST_BANKS];  // each bank's 16K; null: not stored
    unsigned bank_count;     // the machine's banks are 0 to bank_count - 1
    snapshot_paging paging;
    std::uint8_t port_7ffd;  // last values written to the paging ports
    std::uint8_t port_1ffd;
};

// Room for the view ahead of the banks: the whole 64K, as the +3 can map RAM.
inline constexpr std::size_t VIEW_ROOM = 4 * spectrum_ram::BANK_SIZE;

// Each reads the RAM the snapshot holds into memory (bytes malloc'd, for the
// caller to free), whose banks may point into the snapshot's bytes. Damage is
// told in the fault, and the banks read before it stay; a bank the snapshot
// lacks is absent, not damage.
medium_fault read_sna_memory(std::span<const std::uint8_t> bytes, snapshot_memory& memory);
medium_fault read_z80_memory(std::span<const std::uint8_t> bytes, snapshot_memory& memory);
medium_fault read_szx_memory(std::span<const std::uint8_t> bytes, snapshot_memory& memory);

// The formats without a signature, known by their structure over the whole file.
bool is_sna(std::span<const std::uint8_t> bytes);
bool is_z80(std::span<const std::uint8_t> bytes);

// The bank at 0x0000, 0x4000, 0x8000 and 0xC000, NO_BANK for ROM or a bank not stored.
void map_banks(const snapshot_memory& memory, std::uint8_t (&at)[4]);

constexpr bool holds_bank(const snapshot_memory& memory, unsigned bank)
{
    return bank < memory.bank_count && memory.banks[bank] != nullptr;
}

// The z80 packing: ED ED n b is n copies of b. Unpacks all of packed into
// out; false when a run would overflow out or the bytes end inside one.
// written: the bytes unpacked.
bool unpack_z80(std::span<const std::uint8_t> packed, std::span<std::uint8_t> out, std::size_t& written);
