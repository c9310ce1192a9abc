// A walk over the blocks of a tape image, pairing each header block with the
// data block after it.
#include "tape_reader.h"

#include "bytes.h"
#include "containers.h"
#include "decoded_tape.h"
#include "tape_layouts.h"

#include <cstring>
#include <string_view>

namespace {

// What the walk carries from one block to the next. A header's file is handed
// on once the block after it shows whether it has its data.
struct tape_walk {
    medium_files& list;
    medium_file header{};   // a header still waiting for its data
    bool waiting = false;   // header holds one
    bool stopped = false;   // the list's taker wants no more files
    bool timed = false;     // the blocks come from a recording, each at its time
    std::uint32_t block_ms = 0;
    std::uint16_t stretches = 0;  // of the block, damaged in the recording
    bool joined = false;          // the block made whole from two copies of its file
};

const char* const TYPE_WORDS[] = {"Program", "Number array", "Character array", "Bytes"};
static_assert(std::size(TYPE_WORDS) == rom_block::LAST_TYPE + 1);

void read_tap_blocks(std::span<const std::uint8_t> bytes, tape_walk& walk);
void read_tzx_blocks(std::span<const std::uint8_t> bytes, tape_walk& walk);
void read_pzx_blocks(std::span<const std::uint8_t> bytes, tape_walk& walk);
void read_decoded_blocks(std::span<const std::uint8_t> bytes, tape_walk& walk);
bool take_rom_block(std::span<const std::uint8_t> block, tape_walk& walk);
void take_cut_block(std::span<const std::uint8_t> start, tape_walk& walk);
void take_signal_block(tape_walk& walk);
bool hand_on_header(tape_walk& walk);
std::uint64_t load_number(std::span<const std::uint8_t> at);

}  // namespace

void read_tape_files(std::span<const std::uint8_t> bytes, tape_format format, medium_files& list)
{
    tape_walk walk{list};
    switch (format) {
    case TAPE_TAP: read_tap_blocks(bytes, walk); break;
    case TAPE_TZX: read_tzx_blocks(bytes, walk); break;
    case TAPE_PZX: read_pzx_blocks(bytes, walk); break;
    case TAPE_DECODED: read_decoded_blocks(bytes, walk); break;
    }
    hand_on_header(walk);
}

medium_file file_of_tape_header(std::span<const std::uint8_t> fields)
{
    const std::uint8_t type = fields[tape_header::TYPE_AT];
    medium_file file{};
    file.type = tape_type_word(type);
    std::memcpy(file.name, &fields[tape_header::NAME_AT], tape::NAME_SIZE);
    file.name_size = tape::NAME_SIZE;
    file.length = load_word(fields.subspan(tape_header::DATA_LENGTH_AT));
    file.has_start = true;
    file.start = load_word(fields.subspan(tape_header::PARAM_1_AT));
    file.gens_source = type == tape::CODE_FILE && load_word(fields.subspan(tape_header::PARAM_1_AT)) == tape::SOURCE_PARAM_1
                       && load_word(fields.subspan(tape_header::PARAM_2_AT)) == tape::SOURCE_PARAM_2;
    return file;
}

const char* tape_type_word(std::uint8_t type) { return type <= rom_block::LAST_TYPE ? TYPE_WORDS[type] : "unknown type"; }

namespace {

void read_tap_blocks(std::span<const std::uint8_t> bytes, tape_walk& walk)
{
    for (std::size_t at = 0; at < bytes.size();) {
        if (bytes.size() - at < tap_block::LENGTH_SIZE)
            return set_medium_fault(walk.list, "the tape ends inside the block at byte %zu", at);
        const std::size_t length = load_word(bytes.subspan(at));
        const std::size_t body = at + tap_block::LENGTH_SIZE;
        if (length > bytes.size() - body) {
            take_cut_block(bytes.subspan(body), walk);
            return set_medium_fault(walk.list, "the block at byte %zu runs past the end of the tape", at);
        }
        if (!take_rom_block(bytes.subspan(body, length), walk))
            return;
        at = body + length;
    }
}

void read_tzx_blocks(std::span<const std::uint8_t> bytes, tape_walk& walk)
{
    if (bytes.size() < tzx::HEADER_SIZE)
        return set_medium_fault(walk.list, "the tape ends inside its TZX header");
    if (bytes[tzx::MAJOR_AT] != tzx::MAJOR)
        return set_medium_fault(walk.list, "TZX major version %u, which this program does not know", bytes[tzx::MAJOR_AT]);
    for (std::size_t at = tzx::HEADER_SIZE; at < bytes.size();) {
        const tzx::block_rule* rule = tzx::rule_of(bytes[at]);
        if (rule == nullptr)
            return set_medium_fault(walk.list, "TZX block ID 0x%02X at byte %zu has no known length rule", bytes[at], at);
        const std::size_t body = at + 1;
        if (bytes.size() - body < rule->fixed_size)
            return set_medium_fault(walk.list, "the tape ends inside the block at byte %zu", at);
        const std::size_t fixed_end = body + rule->fixed_size;
        const std::uint64_t length = load_number(bytes.subspan(body + rule->length_at, rule->length_size)) * rule->unit;
        if (length > bytes.size() - fixed_end) {
            if (rule->content == tzx::BYTES)
                take_cut_block(bytes.subspan(fixed_end), walk);
            return set_medium_fault(walk.list, "the block at byte %zu runs past the end of the tape", at);
        }
        if (rule->id == tzx::GLUE && bytes[body + tzx::GLUE_MAJOR_AT] != tzx::MAJOR)
            return set_medium_fault(walk.list, "TZX major version %u, which this program does not know",
                                    bytes[body + tzx::GLUE_MAJOR_AT]);
        const auto contents = bytes.subspan(fixed_end, static_cast<std::size_t>(length));
        if (rule->content == tzx::BYTES && !take_rom_block(contents, walk))
            return;
        if (rule->content == tzx::SIGNAL)
            take_signal_block(walk);
        at = fixed_end + static_cast<std::size_t>(length);
    }
}

std::uint32_t load_u32(std::span<const std::uint8_t> at) { return static_cast<std::uint32_t>(load_number(at.first(4))); }

void read_decoded_blocks(std::span<const std::uint8_t> bytes, tape_walk& walk)
{
    walk.timed = true;
    for (std::size_t at = 0; bytes.size() - at >= decoded_block::HEADER_SIZE;) {
        const auto entry = bytes.subspan(at);
        const std::size_t length = std::min<std::size_t>(load_u32(entry.subspan(decoded_block::LENGTH_AT)),
                                                         entry.size() - decoded_block::HEADER_SIZE);
        walk.block_ms = load_u32(entry.subspan(decoded_block::TIME_AT));
        walk.stretches = static_cast<std::uint16_t>(load_word(entry.subspan(decoded_block::GAPS_AT)));
        walk.joined = (entry[decoded_block::MARKS_AT] & decoded_block::JOINED) != 0;
        const auto block = entry.subspan(decoded_block::HEADER_SIZE, length);
        if ((entry[decoded_block::MARKS_AT] & decoded_block::CUT_SHORT) != 0) {
            char shown[16];
            show_recording_time(walk.block_ms, shown);
            take_cut_block(block, walk);
            return set_medium_fault(walk.list, "the recording ends inside the block at %s", shown);
        }
        if (!take_rom_block(block, walk))
            return;
        at += decoded_block::HEADER_SIZE + length + decoded_block::gap_bytes(entry[decoded_block::MARKS_AT], walk.stretches);
    }
}

bool has_tag(std::span<const std::uint8_t> block, std::string_view tag)
{
    return std::memcmp(block.data(), tag.data(), pzx::TAG_SIZE) == 0;
}

// Where a DATA body's bytes start, past its fields and pulse lengths; 0 when
// the fields do not fit the body.
std::uint64_t pzx_data_at(std::span<const std::uint8_t> body)
{
    if (body.size() < pzx::PULSE_LENGTHS_AT)
        return 0;
    const std::uint64_t data_at = pzx::PULSE_LENGTHS_AT + pzx::PULSE_SIZE * (body[pzx::ZERO_PULSES_AT] + body[pzx::ONE_PULSES_AT]);
    return data_at <= body.size() ? data_at : 0;
}

void read_pzx_blocks(std::span<const std::uint8_t> bytes, tape_walk& walk)
{
    for (std::size_t at = 0; at < bytes.size();) {
        if (bytes.size() - at < pzx::BLOCK_HEADER_SIZE)
            return set_medium_fault(walk.list, "the tape ends inside the block at byte %zu", at);
        const auto block = bytes.subspan(at);
        const std::uint64_t length = load_number(block.subspan(pzx::LENGTH_AT, 4));
        if (length > block.size() - pzx::BLOCK_HEADER_SIZE) {
            const auto rest = block.subspan(pzx::BLOCK_HEADER_SIZE);
            if (has_tag(block, pzx::DATA_TAG) && pzx_data_at(rest) > 0)
                take_cut_block(rest.subspan(static_cast<std::size_t>(pzx_data_at(rest))), walk);
            return set_medium_fault(walk.list, "the block at byte %zu runs past the end of the tape", at);
        }
        const auto body = block.subspan(pzx::BLOCK_HEADER_SIZE, static_cast<std::size_t>(length));
        if (has_tag(block, pzx::HEADER_TAG)) {
            if (body.size() < pzx::VERSION_SIZE)
                return set_medium_fault(walk.list, "the PZXT block at byte %zu is too short to hold a version", at);
            if (body[pzx::MAJOR_AT] != pzx::MAJOR)
                return set_medium_fault(walk.list, "PZX major version %u at byte %zu, which this program does not know",
                                        body[pzx::MAJOR_AT], at);
        } else if (has_tag(block, pzx::DATA_TAG)) {
            // the fields are all within the block's own length, which may hold more
            const std::uint64_t data_at = pzx_data_at(body);
            if (data_at == 0)
                return set_medium_fault(walk.list, "the DATA block at byte %zu is shorter than its fields", at);
            const std::uint64_t bits = load_number(body.subspan(pzx::BITS_AT, 4)) & pzx::BIT_COUNT_MASK;
            const std::uint64_t data_size = (bits + 7) / 8;
            if (data_size > body.size() - data_at)
                return set_medium_fault(walk.list, "the DATA block at byte %zu is shorter than its fields", at);
            if (!take_rom_block(body.subspan(static_cast<std::size_t>(data_at), static_cast<std::size_t>(data_size)), walk))
                return;
        } else if (has_tag(block, pzx::PULSES_TAG)) {
            ++walk.list.signal_blocks;  // a pilot tone as often as a recording: it parts nothing
        }
        at += pzx::BLOCK_HEADER_SIZE + static_cast<std::size_t>(length);
    }
}

bool is_header_block(std::span<const std::uint8_t> block)
{
    return block.size() == rom_block::HEADER_SIZE && block[rom_block::FLAG_AT] == rom_block::HEADER_FLAG;
}

bool passes_checksum(std::span<const std::uint8_t> block)
{
    return block.size() >= rom_block::FLAG_SIZE + rom_block::CHECKSUM_SIZE && xor_bytes(block) == 0;
}

medium_file file_of_header(std::span<const std::uint8_t> block)
{
    medium_file file = file_of_tape_header(block.subspan(rom_block::TYPE_AT));
    file.intact = passes_checksum(block);
    return file;
}

// A file of a recording: where it starts there, and the stretches of its data lost.
void time_file(const tape_walk& walk, medium_file& file, std::uint16_t stretches)
{
    if (walk.timed)
        put_detail(file, recording_file_detail{.in_recording = true, .joined_copies = false,
                                               .damaged_stretches = stretches, .recorded_at_ms = walk.block_ms});
}

// The records of a data block start after its flag; its checksum byte stays
// in reach, as it does when the same block is read from a TAP file of its own.
std::span<const std::uint8_t> records_of(std::span<const std::uint8_t> block)
{
    return block.empty() ? block : block.subspan(rom_block::FLAG_SIZE);
}

bool hand_on(tape_walk& walk, const medium_file& file)
{
    walk.stopped = walk.stopped || !add_medium_file(walk.list, file);
    return !walk.stopped;
}

// A header whose data did not follow is a file of its own, a header alone.
bool hand_on_header(tape_walk& walk)
{
    if (!walk.waiting || walk.stopped)
        return !walk.stopped;
    walk.waiting = false;
    return hand_on(walk, walk.header);
}

// An empty block is no file: it holds not even a flag, and parts no header from its data.
bool take_rom_block(std::span<const std::uint8_t> block, tape_walk& walk)
{
    if (block.empty())
        return true;
    if (is_header_block(block)) {
        if (!hand_on_header(walk))
            return false;
        walk.header = file_of_header(block);
        time_file(walk, walk.header, 0);
        walk.waiting = true;
        return true;
    }
    if (walk.waiting && block[rom_block::FLAG_AT] == rom_block::DATA_FLAG) {
        walk.waiting = false;
        walk.header.complete = true;
        walk.header.intact = walk.header.intact && passes_checksum(block);
        walk.header.records = records_of(block);
        if (walk.timed) {  // where the header's pilot starts, and what its data lost or was made whole from
            recording_file_detail detail = recording_detail_of(walk.header);
            detail.joined_copies = walk.joined;
            detail.damaged_stretches = walk.stretches;
            put_detail(walk.header, detail);
        }
        if (walk.stretches > 0) {
            // mended: its records now, not the length its header announced
            walk.header.length = static_cast<std::uint32_t>(block.size() - rom_block::FLAG_SIZE - rom_block::CHECKSUM_SIZE);
        }
        return hand_on(walk, walk.header);
    }
    if (!hand_on_header(walk))
        return false;
    const std::size_t extra = rom_block::FLAG_SIZE + rom_block::CHECKSUM_SIZE;
    medium_file file{};
    file.type = "headerless";
    time_file(walk, file, walk.stretches);
    file.length = static_cast<std::uint32_t>(block.size() > extra ? block.size() - extra : 0);
    file.intact = passes_checksum(block);
    file.complete = true;
    file.records = records_of(block);
    return hand_on(walk, file);
}

// The start of a data block that the end of the tape cuts off: the header
// before it gets what is there, so that its whole records can still be read.
// Its checksum byte is gone, so its checksum is not checked.
void take_cut_block(std::span<const std::uint8_t> start, tape_walk& walk)
{
    if (!walk.waiting || walk.stopped || start.empty() || start[rom_block::FLAG_AT] != rom_block::DATA_FLAG)
        return;
    walk.waiting = false;
    walk.header.complete = true;
    walk.header.cut_short = true;
    walk.header.records = records_of(start);
    hand_on(walk, walk.header);
}

// A header whose data comes as a recording has no bytes this reader can give.
void take_signal_block(tape_walk& walk)
{
    ++walk.list.signal_blocks;
    walk.header.recorded = walk.waiting;
    hand_on_header(walk);
}

std::uint64_t load_number(std::span<const std::uint8_t> at)
{
    std::uint64_t value = 0;
    for (std::size_t i = at.size(); i-- > 0;)
        value = value << 8 | at[i];
    return value;
}

}  // namespace
