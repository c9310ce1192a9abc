/*
 * Turns the bytes of a .sna, .z80 or .szx snapshot into a table of RAM banks and the port values
 * that page them. Each reader settles the machine, has set_up_memory allocate, then walks the
 * bytes bank by bank or block by block. A bank stored as it is stays in the snapshot's bytes and
 * is only pointed at, while a packed one is unpacked into memory.bytes, so both must outlive the
 * table. A fault leaves the banks read before it in the table. page_banks turns the ports into the
 * four banks in view, both for map_banks and for placing unpacked banks.
 */
#include "snapshot_memory.h"

#include "bytes.h"
#include "inflate.h"
#include "shown_bytes.h"

#include <cstdlib>
#include <cstring>

namespace {

using spectrum_ram::BANK_SIZE;

struct machine {
    // One more than the highest bank number, since banks index the allocated room by number; 0
    // marks a machine that is not known.
    unsigned bank_count;
    snapshot_paging paging;
};

// A 48K machine's banks are 5, 2 and 0; room is made for banks 0 to 5.
constexpr machine MACHINE_48K = {spectrum_ram::SCREEN_BANK + 1, PAGING_48K};
constexpr machine MACHINE_128K = {8, PAGING_128K};
constexpr machine MACHINE_PLUS3 = {8, PAGING_PLUS3};
constexpr machine MACHINE_SCORPION = {16, PAGING_SCORPION};
// Callers test bank_count for 0 and return before set_up_memory, so the paging given here is not
// used.
constexpr machine NO_MACHINE = {0, PAGING_48K};

bool set_up_memory(snapshot_memory& memory, machine m);
bool is_bank_of(const snapshot_memory& memory, unsigned bank);
std::uint8_t* unpack_into(snapshot_memory& memory, unsigned bank, bool paging_known);
void page_banks(const snapshot_memory& memory, unsigned (&at)[4]);
machine machine_of_z80(std::uint8_t mode, std::size_t extra_length);
unsigned bank_of_z80_page(const snapshot_memory& memory, unsigned page);
medium_fault read_z80_v1(std::span<const std::uint8_t> bytes, snapshot_memory& memory);
medium_fault read_z80_block(std::span<const std::uint8_t> bytes, std::size_t& at, snapshot_memory& memory);
machine machine_of_szx(std::uint8_t id);
medium_fault read_szx_block(std::span<const std::uint8_t> block, std::string_view id, snapshot_memory& memory);

medium_fault no_memory() { return describe_fault("no memory for its RAM"); }

}  // namespace

// The 48K form: banks 5, 2, 0. The 128K form: 5, 2, the paged bank, PC and
// ports, then the rest in ascending order.
medium_fault read_sna_memory(std::span<const std::uint8_t> bytes, snapshot_memory& memory)
{
    if (bytes.size() < sna::HEADER_SIZE)
        return describe_fault("ends inside its header");
    // The port can be read only from 49,183 bytes on: 49,179 for the 48K form and four more for
    // PC, port and TR-DOS. A file of 49,180 bytes is therefore read as 48K.
    const bool large = bytes.size() >= sna::OTHER_BANKS_AT;
    if (!set_up_memory(memory, large ? MACHINE_128K : MACHINE_48K))
        return no_memory();
    std::uint8_t paged = spectrum_ram::TOP_BANK_48K;
    if (large) {
        memory.port_7ffd = bytes[sna::PORT_7FFD_AT];
        paged = static_cast<std::uint8_t>(memory.port_7ffd & spectrum_ram::PAGING_BANK_MASK);
    }
    // Banks 5 and 2 are stored ahead of the paged bank in any case, so paging one of them in makes
    // the third 16K a second copy. A port value of 0x15 gives 0x15 & 7 = 5, and bank 5 comes first
    // and third.
    const bool twice = paged == spectrum_ram::SCREEN_BANK || paged == spectrum_ram::MIDDLE_BANK;
    std::size_t at = sna::HEADER_SIZE;
    for (const std::uint8_t bank : {spectrum_ram::SCREEN_BANK, spectrum_ram::MIDDLE_BANK, paged}) {
        // at never passes the end, because it moves on only after this check, so the unsigned
        // subtraction cannot wrap.
        if (bytes.size() - at < BANK_SIZE)
            return describe_fault("ends inside bank %u", bank);
        // On the first of the two copies the bank is not held yet, so it is stored below; only the
        // second one gets here and is compared.
        if (twice && bank == paged && holds_bank(memory, bank)) {
            if (std::memcmp(memory.banks[bank], &bytes[at], BANK_SIZE) != 0)
                return describe_fault("holds bank %u twice, and the copies differ", bank);
        } else {
            memory.banks[bank] = &bytes[at];
        }
        at += BANK_SIZE;
    }
    if (!large)
        return {};
    at = sna::OTHER_BANKS_AT;
    // Banks already held were stored above and do not come again. With bank 0 paged in, the rest
    // are 1, 3, 4, 6 and 7; with bank 5 paged in they are six: 0, 1, 3, 4, 6 and 7.
    for (unsigned bank = 0; bank < sna::BANKS_128K; ++bank) {
        if (holds_bank(memory, bank))
            continue;
        if (bytes.size() - at < BANK_SIZE)
            return describe_fault("ends inside bank %u", bank);
        memory.banks[bank] = &bytes[at];
        at += BANK_SIZE;
    }
    return {};
}

// A .sna has no signature, so it is known by its exact size and by two header bytes being in
// range. The size is compared first in each condition, which keeps the indexing inside the bytes.
bool is_sna(std::span<const std::uint8_t> bytes)
{
    const std::size_t size = bytes.size();
    const bool paged_twice = size == sna::SIZE_128K_TWICE
                             && ((bytes[sna::PORT_7FFD_AT] & spectrum_ram::PAGING_BANK_MASK) == spectrum_ram::SCREEN_BANK
                                 || (bytes[sna::PORT_7FFD_AT] & spectrum_ram::PAGING_BANK_MASK) == spectrum_ram::MIDDLE_BANK);
    return (size == sna::SIZE_48K || size == sna::SIZE_128K || paged_twice)
           && bytes[sna::INTERRUPT_MODE_AT] <= sna::MOST_INTERRUPT_MODE && bytes[sna::BORDER_AT] <= sna::MOST_BORDER;
}

// Reads version 1 through read_z80_v1 when the PC is not 0; otherwise takes machine and ports from
// the extra header and then one block after another.
medium_fault read_z80_memory(std::span<const std::uint8_t> bytes, snapshot_memory& memory)
{
    if (bytes.size() < z80::HEADER_SIZE)
        return describe_fault("ends inside its header");
    if (load_word(bytes.subspan(z80::PC_AT)) != 0)
        return read_z80_v1(bytes, memory);
    // The version 1 check needed 30 bytes only; the extra header's length takes two more.
    if (bytes.size() < z80::EXTRA_AT)
        return describe_fault("ends inside its header");
    const std::size_t extra_length = load_word(bytes.subspan(z80::EXTRA_LENGTH_AT));
    if (bytes.size() < z80::EXTRA_AT + extra_length)
        return describe_fault("ends inside its header");
    // The mode is byte 34, the third of the extra header, so a length of 2 or less would make the
    // first block's bytes pass for it.
    if (extra_length <= z80::MODE_AT - z80::EXTRA_AT)
        return describe_fault("its extra header of %zu bytes holds no hardware mode", extra_length);
    const std::uint8_t mode = bytes[z80::MODE_AT];
    const machine m = machine_of_z80(mode, extra_length);
    if (m.bank_count == 0)
        return describe_fault("hardware mode %u is none this program knows", mode);
    if (!set_up_memory(memory, m))
        return no_memory();
    // The ports are set before any block is read, as read_z80_block relies on them to place
    // unpacked banks. A header too short for the port leaves it 0, which pages in bank 0.
    if (extra_length > z80::PORT_7FFD_AT - z80::EXTRA_AT)
        memory.port_7ffd = bytes[z80::PORT_7FFD_AT];
    // Other machines keep 0 here, as page_banks looks at this port for these two pagings alone.
    if (extra_length == z80::EXTRA_V3_1FFD && (m.paging == PAGING_PLUS3 || m.paging == PAGING_SCORPION))
        memory.port_1ffd = bytes[z80::PORT_1FFD_AT];
    std::size_t at = z80::EXTRA_AT + extra_length;
    // read_z80_block moves at past the block, by at least its three header bytes, so the loop
    // ends; a file without blocks gives no fault and no banks.
    while (at < bytes.size())
        if (const medium_fault fault = read_z80_block(bytes, at, memory); fault.found())
            return fault;
    return {};
}

// Version 1: PC not 0, and the 48K as they are, or packed and then the end mark.
// Versions 2 and 3: PC 0, a known extra length and hardware mode, and room
// for the first block's header.
bool is_z80(std::span<const std::uint8_t> bytes)
{
    const std::size_t size = bytes.size();
    if (size < z80::EXTRA_AT)
        return false;
    if (load_word(bytes.subspan(z80::PC_AT)) != 0) {
        const bool packed = (bytes[z80::FLAGS_AT] & z80::COMPRESSED) != 0;
        // Without the compressed flag only the exact 49,182 bytes will do; packed RAM can have any
        // length, so there the end mark at the very end decides.
        return size == z80::SIZE_V1
               || (packed && size >= z80::HEADER_SIZE + sizeof z80::END_MARK
                   && std::memcmp(&bytes[size - sizeof z80::END_MARK], z80::END_MARK, sizeof z80::END_MARK) == 0);
    }
    const std::size_t extra_length = load_word(bytes.subspan(z80::EXTRA_LENGTH_AT));
    const bool known_length = extra_length == z80::EXTRA_V2 || extra_length == z80::EXTRA_V3
                              || extra_length == z80::EXTRA_V3_1FFD;
    // The size is checked before the mode is read, and the mode must be one that read_z80_memory
    // takes too.
    return known_length && size >= z80::EXTRA_AT + extra_length + z80::BLOCK_HEADER_SIZE
           && machine_of_z80(bytes[z80::MODE_AT], extra_length).bank_count != 0;
}

// Blocks may come in any order, so the paging is final only once the last one is read.
medium_fault read_szx_memory(std::span<const std::uint8_t> bytes, snapshot_memory& memory)
{
    if (bytes.size() < szx::HEADER_SIZE)
        return describe_fault("ends inside its header");
    const machine m = machine_of_szx(bytes[szx::MACHINE_AT]);
    if (m.bank_count == 0)
        return describe_fault("machine %u is none this program knows", bytes[szx::MACHINE_AT]);
    if (!set_up_memory(memory, m))
        return no_memory();
    std::size_t at = szx::HEADER_SIZE;
    while (at < bytes.size()) {
        if (bytes.size() - at < szx::BLOCK_HEADER_SIZE)
            return describe_fault("ends inside a block header");
        const std::string_view id(reinterpret_cast<const char*>(&bytes[at]), szx::ID_SIZE);
        // The 32-bit length is put together from two 16-bit words, low one first: words 0x4003 and
        // 0x0000 give 16,387, a RAMP block with its bank stored as it is.
        const std::uint64_t length = load_word(bytes.subspan(at + szx::BLOCK_LENGTH_AT))
                                     + (std::uint64_t{load_word(bytes.subspan(at + szx::BLOCK_LENGTH_AT + 2))} << 16);
        at += szx::BLOCK_HEADER_SIZE;
        // Compared with what is left rather than added to at, so that a huge length cannot wrap,
        // and done in 64 bits before the narrowing below.
        if (length > bytes.size() - at)
            return describe_fault("its %s block runs past the end of the file",
                                  show_name(bytes.subspan(at - szx::BLOCK_HEADER_SIZE, szx::ID_SIZE)).text);
        const auto size = static_cast<std::size_t>(length);  // at most what is left, as checked
        if (const medium_fault fault = read_szx_block(bytes.subspan(at, size), id, memory); fault.found())
            return fault;
        at += size;
    }
    return {};
}

// Narrows page_banks to what the snapshot really holds: a bank paged in but not stored becomes
// NO_BANK, just like the ROM. A bank may still appear twice; list_runs sorts that out.
void map_banks(const snapshot_memory& memory, std::uint8_t (&at)[4])
{
    unsigned banks[4];
    page_banks(memory, banks);
    for (unsigned i = 0; i < 4; ++i)
        at[i] = holds_bank(memory, banks[i]) ? static_cast<std::uint8_t>(banks[i]) : NO_BANK;
}

namespace {

// The banks the ports page in, stored or not; NO_BANK for the ROM.
void page_banks(const snapshot_memory& memory, unsigned (&at)[4])
{
    const unsigned port = memory.port_7ffd;
    // The low three bits pick the bank on all machines with paging; the branches below replace or
    // extend them.
    unsigned top = port & spectrum_ram::PAGING_BANK_MASK;
    if (memory.paging == PAGING_48K)
        top = spectrum_ram::TOP_BANK_48K;
    else if (memory.paging == PAGING_SCORPION && (memory.port_1ffd & spectrum_ram::SCORPION_HIGH_BANK) != 0)
        top += 8;
    else if (memory.paging == PAGING_PENTAGON512 || memory.paging == PAGING_PENTAGON1024)
        top |= (port & 0xC0) >> 3;  // bits 6-7: bank bits 3-4
    // With port 0xE7 this gives 7, then 0x18 from bits 6-7, then 0x20: bank 63, the last of the
    // 64.
    if (memory.paging == PAGING_PENTAGON1024)
        top |= port & 0x20;  // bit 5: bank bit 5
    // The usual view: ROM at 0x0000, two fixed banks, and the chosen one at 0xC000.
    const unsigned banks[4] = {NO_BANK, spectrum_ram::SCREEN_BANK, spectrum_ram::MIDDLE_BANK, top};
    const bool special = memory.paging == PAGING_PLUS3 && (memory.port_1ffd & spectrum_ram::SPECIAL_PAGING) != 0;
    // Special paging replaces all four places, ROM included. A port 0x1FFD of 0x05 has bit 0 set
    // and (5 >> 1) & 3 = 2, so banks 4, 5, 6 and 3 are in view.
    for (unsigned i = 0; i < 4; ++i)
        at[i] = special ? spectrum_ram::SPECIAL_BANKS[(memory.port_1ffd >> spectrum_ram::SPECIAL_SHIFT) & 3][i] : banks[i];
}

}  // namespace

// Copies plain stretches whole and expands runs, and returns false when out is too small or a run
// is cut short. written counts what reached out, on failure too, so a caller can keep the part
// before the damage. The bytes 41 ED ED 03 00 ED 42 unpack to 41 00 00 00 ED 42.
bool unpack_z80(std::span<const std::uint8_t> packed, std::span<std::uint8_t> out, std::size_t& written)
{
    written = 0;
    std::size_t at = 0;
    while (at < packed.size()) {
        // the bytes up to the next 0xED stand for themselves
        const std::uint8_t* const from = packed.data() + at;
        const void* mark = std::memchr(from, z80::RUN_MARK, packed.size() - at);
        const std::size_t plain = mark == nullptr ? packed.size() - at
                                                  : static_cast<std::size_t>(static_cast<const std::uint8_t*>(mark) - from);
        // A stretch too long for out is copied as far as it fits before the failure is told.
        const std::size_t copied = plain < out.size() - written ? plain : out.size() - written;
        std::memcpy(out.data() + written, from, copied);
        written += copied;
        at += plain;
        if (copied < plain)
            return false;
        if (at == packed.size())
            break;
        // A single 0xED, or one that ends the data, stands for itself. Only that byte is taken
        // here; the next one is looked at afresh by the loop.
        if (at + 1 == packed.size() || packed[at + 1] != z80::RUN_MARK) {
            if (written == out.size())
                return false;
            out[written++] = packed[at++];
            continue;
        }
        if (packed.size() - at < z80::RUN_SIZE)
            return false;
        const std::size_t count = packed[at + 2];
        // A run that does not fit is not written in part, unlike a plain stretch. A count of 0 is
        // allowed and writes nothing.
        if (count > out.size() - written)
            return false;
        std::memset(out.data() + written, packed[at + 3], count);
        written += count;
        at += z80::RUN_SIZE;
    }
    return true;
}

namespace {

// Room for the view and every bank of the machine, none of them stored yet.
bool set_up_memory(snapshot_memory& memory, machine m)
{
    // Clears the ports and bank pointers as well, so ports must be set after this call. A block
    // that memory.bytes already held would not be freed, so each read starts with an empty memory.
    memory = snapshot_memory{};
    // The room is not cleared: a bank's bytes mean nothing until it is unpacked, and whoever
    // unpacks less than 16K has to fill the rest.
    memory.bytes = static_cast<std::uint8_t*>(std::malloc(VIEW_ROOM + m.bank_count * BANK_SIZE));
    if (memory.bytes == nullptr)
        return false;
    memory.bank_count = m.bank_count;
    memory.paging = m.paging;
    return true;
}

bool is_bank_of(const snapshot_memory& memory, unsigned bank)
{
    // bank_count is 6 here only to make room for bank 5; banks 1, 3 and 4 do not exist on a 48K
    // machine.
    if (memory.paging == PAGING_48K)
        return bank == spectrum_ram::SCREEN_BANK || bank == spectrum_ram::MIDDLE_BANK || bank == spectrum_ram::TOP_BANK_48K;
    return bank < memory.bank_count;
}

// The bank's room in the memory's own bytes, for a bank that is unpacked:
// where the processor sees it first, once the paging is known for good, so
// that the view's banks need not be copied into a row; else its own.
std::uint8_t* unpack_into(snapshot_memory& memory, unsigned bank, bool paging_known)
{
    // The bank must be below bank_count, or this lies outside the allocation; callers check that
    // first.
    std::uint8_t* room = memory.bytes + VIEW_ROOM + bank * BANK_SIZE;
    unsigned seen[4];
    page_banks(memory, seen);
    // Were a place in the view given out before the paging is final, a later port value could put
    // another bank there, and list_runs would copy that one over this bank's bytes.
    for (unsigned i = 0; paging_known && i < 4; ++i)
        if (seen[i] == bank) {
            room = memory.bytes + i * BANK_SIZE;
            break;
        }
    // Set before anything is unpacked, so a caller whose unpacking fails must set it back to null.
    memory.banks[bank] = room;
    return room;
}

// The hardware modes of versions 2 (an extra length of 23) and 3 differ below 7.
machine machine_of_z80(std::uint8_t mode, std::size_t extra_length)
{
    // Any length but 23 is taken as version 3. Mode 3 shows the difference: 128K in version 2, 48K
    // in version 3.
    const bool v2 = extra_length == z80::EXTRA_V2;
    if (mode < (v2 ? z80::MODE_V2_128K : z80::MODE_V3_128K))
        return MACHINE_48K;
    // Version 2 has modes 3 and 4 here, version 3 has 4, 5 and 6. Modes 5 and 6 in version 2 fall
    // through to the switch and come out as unknown.
    if (mode < (v2 ? z80::MODE_V2_128K + 2 : z80::MODE_PLUS3))
        return MACHINE_128K;
    switch (mode) {
    case z80::MODE_PLUS3:
    case z80::MODE_PLUS3_TOO:
    case z80::MODE_PLUS2A:
        return MACHINE_PLUS3;
    case z80::MODE_PENTAGON:
    case z80::MODE_PLUS2:
        return MACHINE_128K;
    case z80::MODE_SCORPION:
        return MACHINE_SCORPION;
    case z80::MODE_TC2048:
    case z80::MODE_TC2068:
    case z80::MODE_TS2068:
        return MACHINE_48K;
    default:
        return NO_MACHINE;
    }
}

// NO_BANK for a ROM page or one that is no RAM of the machine.
unsigned bank_of_z80_page(const snapshot_memory& memory, unsigned page)
{
    if (memory.paging == PAGING_48K) {
        switch (page) {
        case z80::PAGE_AT_4000: return spectrum_ram::SCREEN_BANK;
        case z80::PAGE_AT_8000: return spectrum_ram::MIDDLE_BANK;
        case z80::PAGE_AT_C000: return spectrum_ram::TOP_BANK_48K;
        default: return NO_BANK;
        }
    }
    // The first comparison keeps the subtraction from wrapping for pages 0 to 2. On a 128K machine
    // page 10 is bank 7 and page 11 is none; on a Scorpion page 18 is bank 15.
    return page >= z80::FIRST_BANK_PAGE && page - z80::FIRST_BANK_PAGE < memory.bank_count ? page - z80::FIRST_BANK_PAGE
                                                                                            : NO_BANK;
}

// The 48K from 0x4000 as one stream: a packed run may cross from bank to bank.
// Packed, it is unpacked where the processor sees it, banks 5, 2 and 0 in a row.
medium_fault read_z80_v1(std::span<const std::uint8_t> bytes, snapshot_memory& memory)
{
    if (!set_up_memory(memory, MACHINE_48K))
        return no_memory();
    std::span<const std::uint8_t> data = bytes.subspan(z80::HEADER_SIZE);
    medium_fault fault;
    std::size_t written = 0;
    const std::uint8_t* ram = data.data();
    if ((bytes[z80::FLAGS_AT] & z80::COMPRESSED) != 0) {
        const bool marked = data.size() >= sizeof z80::END_MARK
                            && std::memcmp(&data[data.size() - sizeof z80::END_MARK], z80::END_MARK, sizeof z80::END_MARK) == 0;
        if (marked)
            data = data.first(data.size() - sizeof z80::END_MARK);
        // Unpacking from the view's second 16K puts banks 5, 2 and 0 at 0x4000, 0x8000 and 0xC000,
        // so list_runs finds them in a row and copies nothing.
        ram = memory.bytes + BANK_SIZE;  // from 0x4000
        // Only the first of these faults is told; a missing end mark counts only when exactly 48K
        // came out.
        if (!unpack_z80(data, {memory.bytes + BANK_SIZE, z80::RAM_48K}, written))
            fault = describe_fault("its packed RAM unpacks to more than 48K, or ends inside a run");
        else if (written < z80::RAM_48K)
            fault = describe_fault("its packed RAM unpacks to %zu bytes, not 49152", written);
        else if (!marked)
            fault = describe_fault("its packed RAM lacks the end mark 00 ED ED 00");
    } else {
        // Bytes beyond the 48K are left unread.
        written = data.size() < z80::RAM_48K ? data.size() : z80::RAM_48K;
        if (written < z80::RAM_48K)
            fault = describe_fault("ends inside its RAM");
    }
    std::size_t at = 0;
    for (const std::uint8_t bank : {spectrum_ram::SCREEN_BANK, spectrum_ram::MIDDLE_BANK, spectrum_ram::TOP_BANK_48K}) {
        // Only whole banks are kept, after a fault too: 40,000 bytes give banks 5 and 2, and the
        // 7,232 left over are dropped.
        if (written - at < BANK_SIZE)
            break;
        memory.banks[bank] = ram + at;
        at += BANK_SIZE;
    }
    return fault;
}

// Reads the block at at and moves at to the next one. When a bank comes twice, the later block
// replaces the earlier.
medium_fault read_z80_block(std::span<const std::uint8_t> bytes, std::size_t& at, snapshot_memory& memory)
{
    if (bytes.size() - at < z80::BLOCK_HEADER_SIZE)
        return describe_fault("ends inside a block header");
    const unsigned length = load_word(bytes.subspan(at + z80::BLOCK_LENGTH_AT));
    const unsigned page = bytes[at + z80::BLOCK_PAGE_AT];
    const std::size_t stored = length == z80::STORED_AS_IS ? BANK_SIZE : length;
    at += z80::BLOCK_HEADER_SIZE;
    if (stored > bytes.size() - at)
        return describe_fault("the block of page %u runs past the end of the file", page);
    if (page == 0 || page > z80::MOST_PAGE)
        return describe_fault("page %u is no page of a .z80 file", page);
    const std::span<const std::uint8_t> data = bytes.subspan(at, stored);
    at += stored;
    const unsigned bank = bank_of_z80_page(memory, page);
    // A ROM page, or one this machine lacks, is stepped over without a fault, as at has already
    // moved past it.
    if (bank == NO_BANK)
        return {};
    if (length == z80::STORED_AS_IS) {
        memory.banks[bank] = data.data();
        return {};
    }
    std::uint8_t* const out = unpack_into(memory, bank, true);
    std::size_t written = 0;
    if (!unpack_z80(data, {out, BANK_SIZE}, written)) {
        // Takes back the pointer that unpack_into set, so that a half unpacked bank does not count
        // as held.
        memory.banks[bank] = nullptr;
        return describe_fault("page %u: a packed run overflows its 16K, or the block ends inside one", page);
    }
    // a block that unpacks to less leaves the rest of the bank clear
    std::memset(out + written, 0, BANK_SIZE - written);
    return {};
}

machine machine_of_szx(std::uint8_t id)
{
    switch (id) {
    case szx::MACHINE_16K:
    case szx::MACHINE_48K:
    case szx::MACHINE_TC2048:
    case szx::MACHINE_TC2068:
    case szx::MACHINE_TS2068:
    case szx::MACHINE_48K_NTSC:
        return MACHINE_48K;
    case szx::MACHINE_128K:
    case szx::MACHINE_PLUS2:
    case szx::MACHINE_PENTAGON:
    case szx::MACHINE_128KE:
        return MACHINE_128K;
    case szx::MACHINE_PLUS2A:
    case szx::MACHINE_PLUS3:
    case szx::MACHINE_PLUS3E:
        return MACHINE_PLUS3;
    case szx::MACHINE_SCORPION:
        return MACHINE_SCORPION;
    case szx::MACHINE_SE:
        // Bank 8 is one that this paging cannot bring into view, as three port bits reach bank 7
        // at most; list_runs scans it on its own.
        return {9, PAGING_128K};
    case szx::MACHINE_PENTAGON512:
        return {32, PAGING_PENTAGON512};
    case szx::MACHINE_PENTAGON1024:
        return {64, PAGING_PENTAGON1024};
    default:
        return NO_MACHINE;
    }
}

// RAMP blocks hold the banks and SPCR the paging; every other block is stepped over.
medium_fault read_szx_block(std::span<const std::uint8_t> block, std::string_view id, snapshot_memory& memory)
{
    // A shorter SPCR block is passed over and leaves the ports as they were; of several, the last
    // one counts.
    if (id == szx::PAGING && block.size() >= szx::SPCR_SIZE) {
        memory.port_7ffd = block[szx::SPCR_7FFD_AT];
        memory.port_1ffd = block[szx::SPCR_1FFD_AT];
    }
    if (id != szx::RAM_PAGE)
        return {};
    if (block.size() < szx::RAMP_DATA_AT)
        return describe_fault("a RAMP block ends inside its header");
    const unsigned bank = block[szx::RAMP_BANK_AT];
    // The bank number comes straight from the file and goes on to index the bank table and the
    // room, so it has to be checked first.
    if (!is_bank_of(memory, bank))
        return describe_fault("RAMP bank %u is out of range for its machine", bank);
    const std::span<const std::uint8_t> data = block.subspan(szx::RAMP_DATA_AT);
    if ((load_word(block.subspan(szx::RAMP_FLAGS_AT)) & szx::RAMP_COMPRESSED) == 0) {
        if (data.size() != BANK_SIZE)
            return describe_fault("RAMP bank %u holds %zu bytes, not 16384", bank, data.size());
        memory.banks[bank] = data.data();
        return {};
    }
    // an SPCR block may yet come and page other banks in
    std::uint8_t* const out = unpack_into(memory, bank, false);
    std::size_t written = 0;
    // out is limited to the bank's 16K, so a stream that holds more is a fault from inflate_zlib
    // itself; one that holds less passes there and is caught by the count below.
    medium_fault fault = inflate_zlib(data, {out, BANK_SIZE}, written);
    if (fault.found())
        fault = describe_fault("RAMP bank %u: %s", bank, fault.text);
    else if (written != BANK_SIZE)
        fault = describe_fault("RAMP bank %u unpacks to %zu bytes, not 16384", bank, written);
    // As with a .z80 block, a damaged bank is dropped whole, while the banks of earlier blocks
    // stay.
    if (fault.found())
        memory.banks[bank] = nullptr;
    return fault;
}

}  // namespace
