#include "snapshot_files.h"

#include "snapshot_memory.h"
#include "source_runs.h"

#include <cstdlib>
#include <cstring>

namespace {

using spectrum_ram::BANK_SIZE;

void list_runs(snapshot_memory& memory, const medium_fault& fault, medium_files& list);

snapshot_run_detail run_of(const medium_file& file) { return detail_of<snapshot_run_detail>(file); }

void list_runs_of(medium_fault (*read_memory)(std::span<const std::uint8_t>, snapshot_memory&),
                  std::span<const std::uint8_t> bytes, medium_files& list)
{
    snapshot_memory memory{};
    const medium_fault fault = read_memory(bytes, memory);
    list_runs(memory, fault, list);
}

}  // namespace

void read_sna_files(std::span<const std::uint8_t> bytes, medium_files& list) { list_runs_of(read_sna_memory, bytes, list); }
void read_z80_files(std::span<const std::uint8_t> bytes, medium_files& list) { list_runs_of(read_z80_memory, bytes, list); }
void read_szx_files(std::span<const std::uint8_t> bytes, medium_files& list) { list_runs_of(read_szx_memory, bytes, list); }

void list_snapshot_file(std::FILE* out, std::size_t place, const medium_file& file)
{
    const snapshot_run_detail run = run_of(file);
    std::fprintf(out, "#%-3zu bank %u 0x%04X %5u lines %6u bytes   lines %u-%u\n", place, run.bank, run.address,
                 run.lines, static_cast<unsigned>(file.length), run.first_line, run.last_line);
}

bool is_snapshot_file_called(const medium_file&, std::string_view) { return false; }

shown_name show_snapshot_file_name(const medium_file& file)
{
    shown_name shown{};
    std::snprintf(shown.text, sizeof shown.text, "bank%u-0x%04X", run_of(file).bank, run_of(file).address);
    return shown;
}

const medium_file* choose_longest_run(const medium_files& list)
{
    const medium_file* longest = nullptr;
    for (std::size_t i = 0; i < list.count; ++i) {
        const medium_file& file = list.files[i];
        if (longest == nullptr || file.length > longest->length
            || (file.length == longest->length && run_of(file).address < run_of(*longest).address))
            longest = &file;
    }
    return longest;
}

namespace {

// False once the list takes no more.
bool add_runs(std::span<const std::uint8_t> memory, const std::uint8_t* banks, unsigned address, medium_files& list);

// The view first: the banks the processor sees, in address order, so that a
// run may cross from one into the next; where they do not follow each other
// in the snapshot's bytes (as a .sna stores them), they are copied in a row
// into the room ahead of the banks. A bank seen twice is scanned once, where
// it is seen first; a bank the snapshot lacks parts the view. Then each bank
// out of view on its own, at the address it would be paged in at.
void list_runs(snapshot_memory& memory, const medium_fault& fault, medium_files& list)
{
    std::free(list.made);
    list.made = memory.bytes;
    if (memory.bytes == nullptr)
        return set_medium_fault(list, "%s", fault.text);
    std::uint8_t seen[4];
    map_banks(memory, seen);
    std::uint64_t in_view = 0;
    for (std::uint8_t& bank : seen) {
        if (bank != NO_BANK && (in_view >> bank & 1) != 0)
            bank = NO_BANK;
        if (bank != NO_BANK)
            in_view |= std::uint64_t{1} << bank;
    }
    bool more = true;
    for (unsigned i = 0; more && i < 4;) {
        unsigned after = i;
        bool in_a_row = true;
        for (; after < 4 && seen[after] != NO_BANK; ++after)
            in_a_row = in_a_row && (after == i || memory.banks[seen[after]] == memory.banks[seen[after - 1]] + BANK_SIZE);
        if (after > i) {
            for (unsigned k = i; !in_a_row && k < after; ++k)
                if (memory.banks[seen[k]] != memory.bytes + k * BANK_SIZE)  // one unpacked where it is seen stays
                    std::memcpy(memory.bytes + k * BANK_SIZE, memory.banks[seen[k]], BANK_SIZE);
            const std::uint8_t* const from = in_a_row ? memory.banks[seen[i]] : memory.bytes + i * BANK_SIZE;
            more = add_runs({from, (after - i) * BANK_SIZE}, seen + i, static_cast<unsigned>(i * BANK_SIZE), list);
        }
        i = after + 1;
    }
    for (unsigned bank = 0; more && bank < memory.bank_count; ++bank) {
        if (!holds_bank(memory, bank) || (in_view >> bank & 1) != 0)
            continue;
        const std::uint8_t one[1] = {static_cast<std::uint8_t>(bank)};
        more = add_runs({memory.banks[bank], BANK_SIZE}, one, spectrum_ram::PAGED_AT, list);
    }
    if (more && fault.found())
        set_medium_fault(list, "%s", fault.text);
}

// banks: the bank of each 16K of memory, which the processor sees from address on.
bool add_runs(std::span<const std::uint8_t> memory, const std::uint8_t* banks, unsigned address, medium_files& list)
{
    source_scan scan{};
    if (!start_source_scan(memory, scan)) {
        set_medium_fault(list, "no memory for its RAM");
        return false;
    }
    source_run run{};
    while (find_source_run(scan, run)) {
        medium_file file{};
        file.type = "run in RAM";  // GENS source by what it holds, as every run is
        file.length = static_cast<std::uint32_t>(run.size);
        file.intact = true;
        file.complete = true;
        file.records = memory.subspan(run.at, run.size);
        const snapshot_run_detail found = {.address = static_cast<std::uint16_t>(address + run.at),
                                           .lines = static_cast<std::uint16_t>(run.lines),
                                           .first_line = static_cast<std::uint16_t>(run.first_line),
                                           .last_line = static_cast<std::uint16_t>(run.last_line),
                                           .bank = banks[run.at / BANK_SIZE]};
        put_detail(file, found);
        file.has_start = true;
        file.start = found.address;
        if (!add_medium_file(list, file))
            return false;
    }
    return true;
}

}  // namespace
