#include "recording_reader.h"

#include "bytes.h"
#include "gens_source.h"
#include "inflate.h"
#include "pulse_decoder.h"
#include "recording_files.h"
#include "recording_layouts.h"
#include "tape_layouts.h"
#include "tape_reader.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string_view>

namespace {

// The channels a WAV may have: a few tracks of one tape at most.
constexpr unsigned MOST_CHANNELS = 8;
constexpr std::uint32_t LOWEST_RATE = 8000;
constexpr std::uint32_t HIGHEST_RATE = 4000000;
constexpr std::size_t READ_SIZE = 1 << 16;  // bytes of samples a read takes
constexpr std::size_t FMT_READ_SIZE = wav::EXTENSIBLE_FMT_SIZE;

struct wav_format {
    unsigned tag;  // PCM or IEEE_FLOAT, the extensible's own resolved
    unsigned channels;
    std::uint32_t rate;
    unsigned bits;
    unsigned frame_size;
};

std::uint32_t load_u32(const std::uint8_t* at)
{
    return at[0] | static_cast<std::uint32_t>(at[1]) << 8 | static_cast<std::uint32_t>(at[2]) << 16
           | static_cast<std::uint32_t>(at[3]) << 24;
}

std::uint32_t load_u32(std::span<const std::uint8_t> at) { return load_u32(at.data()); }

decoded_recording refused(const medium_fault& fault)
{
    decoded_recording r{};
    r.fault = fault;
    return r;
}

// All of size read, or as much as there is; the error of a read that failed is kept.
std::size_t read_bytes(std::FILE* in, void* into, std::size_t size, decoded_recording& r)
{
    const std::size_t got = std::fread(into, 1, size, in);
    if (got < size && std::ferror(in) && r.read_error == 0)
        r.read_error = errno != 0 ? errno : EIO;
    return got;
}

bool skip_bytes(std::FILE* in, std::uint64_t size, decoded_recording& r)
{
    if (size <= 0x7FFFFFFF && std::fseek(in, static_cast<long>(size), SEEK_CUR) == 0)
        return true;
    std::uint8_t scrap[4096];
    while (size > 0) {
        const std::size_t part = static_cast<std::size_t>(std::min<std::uint64_t>(size, sizeof scrap));
        if (read_bytes(in, scrap, part, r) < part)
            return false;
        size -= part;
    }
    return true;
}

medium_fault check_format(std::span<const std::uint8_t> fmt, wav_format& f)
{
    if (fmt.size() < wav::FMT_SIZE)
        return describe_fault("the WAV file's fmt chunk is %zu bytes, too short for its fields", fmt.size());
    f.tag = load_word(fmt.subspan(wav::FORMAT_TAG_AT));
    f.channels = load_word(fmt.subspan(wav::CHANNELS_AT));
    f.rate = load_u32(fmt.subspan(wav::RATE_AT));
    f.frame_size = load_word(fmt.subspan(wav::BLOCK_ALIGN_AT));
    f.bits = load_word(fmt.subspan(wav::BITS_AT));
    if (f.tag == wav::EXTENSIBLE) {
        if (fmt.size() < wav::EXTENSIBLE_FMT_SIZE)
            return describe_fault("the WAV file's fmt chunk is %zu bytes, too short for an extensible format", fmt.size());
        f.tag = load_word(fmt.subspan(wav::SUBFORMAT_AT));
    }
    if (f.tag != wav::PCM && f.tag != wav::IEEE_FLOAT)
        return describe_fault("the WAV file's format is 0x%04X, not PCM or floating point", f.tag);
    const bool pcm = f.tag == wav::PCM;
    if ((pcm && f.bits != 8 && f.bits != 16 && f.bits != 24 && f.bits != 32) || (!pcm && f.bits != 32 && f.bits != 64))
        return describe_fault("the WAV file's samples are %u-bit %s, which this program does not read", f.bits,
                              pcm ? "PCM" : "floating point");
    if (f.channels == 0 || f.channels > MOST_CHANNELS)
        return describe_fault("the WAV file has %u channels: this program reads 1 to %u", f.channels, MOST_CHANNELS);
    if (f.rate < LOWEST_RATE)
        return describe_fault("the WAV file's sample rate is %u Hz: this program reads %u Hz and up",
                              static_cast<unsigned>(f.rate), static_cast<unsigned>(LOWEST_RATE));
    if (f.rate > HIGHEST_RATE)
        return describe_fault("the WAV file's sample rate is %u Hz, which no recording has", static_cast<unsigned>(f.rate));
    if (f.frame_size != f.channels * f.bits / 8)
        return describe_fault("the WAV file's frames are %u bytes, not %u for %u channels of %u bits", f.frame_size,
                              f.channels * f.bits / 8, f.channels, f.bits);
    return {};
}

float sample_at(const std::uint8_t* at, const wav_format& f)
{
    float x = 0;
    if (f.tag == wav::PCM) {
        switch (f.bits) {
        case 8: x = static_cast<float>(at[0] - 128) / 128.0f; break;
        case 16: x = static_cast<float>(static_cast<std::int16_t>(at[0] | at[1] << 8)) / 32768.0f; break;
        case 24: {
            const std::uint32_t high = static_cast<std::uint32_t>(at[0]) << 8 | static_cast<std::uint32_t>(at[1]) << 16
                                       | static_cast<std::uint32_t>(at[2]) << 24;
            x = static_cast<float>(static_cast<std::int32_t>(high)) / 2147483648.0f;
            break;
        }
        default: x = static_cast<float>(static_cast<std::int32_t>(load_u32(at))) / 2147483648.0f; break;
        }
    } else if (f.bits == 32) {
        std::memcpy(&x, at, sizeof x);
    } else {
        double wide;
        std::memcpy(&wide, at, sizeof wide);
        x = static_cast<float>(wide);
    }
    return x >= -4.0f && x <= 4.0f ? x : 0.0f;  // no NaN or infinity reaches the filters
}

// Where two channels give one block, the one that gives it whole is taken:
// its checksum passing first, then not cut short, then the longer.
struct found_block {
    const std::uint8_t* at;
    unsigned channel;
    std::uint32_t start;
    std::uint32_t end;
    unsigned score;
};

unsigned gaps_of(const std::uint8_t* at) { return load_word({at + decoded_block::GAPS_AT, 2}); }

unsigned score_of(const std::uint8_t* at)
{
    const std::uint32_t size = load_u32(at + decoded_block::LENGTH_AT);
    const std::uint8_t x = xor_bytes({at + decoded_block::HEADER_SIZE, size});
    const bool whole = (at[decoded_block::MARKS_AT] & decoded_block::CUT_SHORT) == 0;
    const bool unbroken = gaps_of(at) == 0;
    return (x == 0 ? 1u << 30 : 0u) | (whole ? 1u << 29 : 0u) | (unbroken ? 1u << 28 : 0u) | std::min<std::uint32_t>(size, 1u << 27);
}

std::size_t entry_size(const std::uint8_t* at)
{
    return decoded_block::HEADER_SIZE + load_u32(at + decoded_block::LENGTH_AT)
           + decoded_block::gap_bytes(at[decoded_block::MARKS_AT], gaps_of(at));
}

// The blocks of every channel, one of each that overlap in time.
bool merge_channels(edge_finder* channels, unsigned count, decoded_recording& r)
{
    if (count == 1) {
        r.blocks = channels[0].pulses.out.bytes;
        r.size = channels[0].pulses.out.size;
        channels[0].pulses.out = decoded_blocks{};
        return true;
    }
    std::size_t blocks = 0, total = 0;
    for (unsigned c = 0; c < count; ++c) {
        const decoded_blocks& out = channels[c].pulses.out;
        for (std::size_t at = 0; at < out.size; at += entry_size(out.bytes + at))
            ++blocks;
        total += out.size;
    }
    auto* found = static_cast<found_block*>(std::malloc(std::max<std::size_t>(blocks, 1) * sizeof(found_block)));
    r.blocks = static_cast<std::uint8_t*>(std::malloc(std::max<std::size_t>(total, 1)));
    if (found == nullptr || r.blocks == nullptr) {
        std::free(found);
        return false;
    }
    std::size_t n = 0;
    for (unsigned c = 0; c < count; ++c) {
        const decoded_blocks& out = channels[c].pulses.out;
        for (std::size_t at = 0; at < out.size; at += entry_size(out.bytes + at)) {
            const std::uint8_t* entry = out.bytes + at;
            found[n++] = {entry, c, load_u32(entry + decoded_block::TIME_AT), load_u32(entry + decoded_block::END_AT), score_of(entry)};
        }
    }
    std::sort(found, found + n, [](const found_block& a, const found_block& b) {
        return a.start != b.start ? a.start < b.start : a.channel < b.channel;
    });
    for (std::size_t i = 0; i < n;) {
        const found_block* best = &found[i];
        std::uint32_t end = found[i].end;
        for (++i; i < n && found[i].start < end; ++i) {
            end = std::max(end, found[i].end);
            if (found[i].score > best->score)
                best = &found[i];
        }
        std::memcpy(r.blocks + r.size, best->at, entry_size(best->at));
        r.size += entry_size(best->at);
    }
    std::free(found);
    return true;
}

void mend_gens_source(decoded_recording& r);

void finish_decoding(edge_finder* channels, unsigned count, decoded_recording& r)
{
    bool out_of_memory = false;
    bool too_large = false;
    for (unsigned c = 0; c < count; ++c) {
        end_samples(channels[c]);
        r.heard_tone = r.heard_tone || channels[c].pulses.heard_tone;
        out_of_memory = out_of_memory || channels[c].pulses.out.out_of_memory;
        too_large = too_large || channels[c].pulses.out.too_large;
    }
    if (out_of_memory || !merge_channels(channels, count, r)) {
        std::free(r.blocks);
        r.blocks = nullptr;
        r.size = 0;
        r.fault = too_large ? describe_fault("its blocks come to more than %u MiB", MEDIUM_LIMIT_MIB)
                            : describe_fault("no memory for the blocks decoded from it");
    }
    for (unsigned c = 0; c < count; ++c)
        release_decoded_blocks(channels[c].pulses.out);
}

std::size_t files_found(const edge_finder* channels, unsigned count)
{
    std::size_t most = 0;
    for (unsigned c = 0; c < count; ++c)
        most = std::max(most, channels[c].pulses.out.files);
    return most;
}

// The data chunk's frames, a buffer at a time, to the end the chunk's length
// says, or to the end of the file where that is past it or was never written.
void decode_wav_data(std::FILE* in, const wav_format& f, std::uint32_t length, std::uint64_t total_ms, progress_shower show,
                     decoded_recording& r)
{
    edge_finder channels[MOST_CHANNELS];
    for (unsigned c = 0; c < f.channels; ++c)
        start_edge_finder(channels[c], f.rate);
    const bool to_the_end = length == 0 || length == wav::UNFINISHED_LENGTH;
    std::uint64_t left = to_the_end ? UINT64_MAX : length;
    auto* raw = static_cast<std::uint8_t*>(std::malloc(READ_SIZE));
    auto* samples = static_cast<float*>(std::malloc(READ_SIZE * sizeof(float)));
    if (raw == nullptr || samples == nullptr) {
        std::free(raw);
        std::free(samples);
        r.fault = describe_fault("no memory to read it");
        return;
    }
    std::size_t kept = 0;  // bytes of a frame that the read before cut
    std::uint64_t frames_done = 0;
    while (left > 0) {
        const std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(left, READ_SIZE - kept));
        const std::size_t got = read_bytes(in, raw + kept, want, r);
        left -= got;
        const std::size_t have = kept + got;
        const std::size_t frames = have / f.frame_size;
        const std::size_t sample_size = f.bits / 8;
        for (std::size_t i = 0; i < frames * f.channels; ++i)
            samples[i] = sample_at(raw + i * sample_size, f);
        for (unsigned c = 0; c < f.channels; ++c)
            take_samples(channels[c], samples + c, frames, f.channels);
        kept = have - frames * f.frame_size;
        std::memmove(raw, raw + frames * f.frame_size, kept);
        frames_done += frames;
        if (show.show != nullptr)
            show.show(show.context, static_cast<std::uint32_t>(frames_done * 1000 / f.rate),
                      static_cast<std::uint32_t>(total_ms), files_found(channels, f.channels));
        if (got < want)
            break;
    }
    std::free(raw);
    std::free(samples);
    finish_decoding(channels, f.channels, r);
    mend_gens_source(r);
}

// The length of the recording in milliseconds, from the data chunk's length
// or, where that tells nothing, from the file's: 0 where neither can be told.
std::uint64_t length_in_ms(std::FILE* in, const wav_format& f, std::uint32_t length)
{
    const long here = std::ftell(in);
    if (here < 0 || std::fseek(in, 0, SEEK_END) != 0)
        return 0;
    const long end = std::ftell(in);
    if (std::fseek(in, here, SEEK_SET) != 0 || end < here)
        return 0;
    std::uint64_t bytes = static_cast<std::uint64_t>(end - here);
    if (length != 0 && length != wav::UNFINISHED_LENGTH)
        bytes = std::min<std::uint64_t>(bytes, length);
    return bytes / f.frame_size * 1000 / f.rate;
}

// The bytes of GENS source mended, as they are written.
struct mended {
    std::uint8_t* bytes;  // malloc'd
    std::size_t size;
    std::size_t capacity;
    bool out_of_memory;
};

void put_bytes(mended& m, const std::uint8_t* bytes, std::size_t size)
{
    if (m.out_of_memory)
        return;
    if (m.size + size > m.capacity) {
        const std::size_t capacity = std::max(2 * m.capacity, m.size + size + 4096);
        auto* grown = static_cast<std::uint8_t*>(std::realloc(m.bytes, capacity));
        if (grown == nullptr) {
            m.out_of_memory = true;
            return;
        }
        m.bytes = grown;
        m.capacity = capacity;
    }
    std::memcpy(m.bytes + m.size, bytes, size);
    m.size += size;
}

// The size of the whole record at at that ends by end, its line number after
// after; 0 where there is none.
std::size_t record_at(std::span<const std::uint8_t> bytes, std::size_t at, std::size_t end, unsigned after)
{
    if (end - at < record::size_of(0))
        return 0;
    const unsigned number = load_word(bytes.subspan(at));
    if (number <= after || number > record::MAX_LINES)
        return 0;
    for (std::size_t i = at + record::LINE_NUMBER_SIZE; i < end && i - at <= record::MAX_SIZE; ++i) {
        if (bytes[i] == record::END)
            return i + 1 - at;
        if (!is_source_text(bytes[i]))
            return 0;
    }
    return 0;
}

// A place in the recording as m:ss.s.
void put_damage_comment(mended& m, unsigned before, unsigned after, std::uint64_t ms)
{
    char text[96];
    const std::uint64_t tenths = ms / 100;
    const int n = std::snprintf(text + 2, sizeof text - 3, "; lines %u-%u damaged in the recording at %u:%02u.%u", before, after,
                                static_cast<unsigned>(tenths / 600), static_cast<unsigned>(tenths / 10 % 60),
                                static_cast<unsigned>(tenths % 10));
    store_word({reinterpret_cast<std::uint8_t*>(text), 2}, std::min(before + 1, record::MAX_LINES));
    text[2 + n] = static_cast<char>(record::END);
    put_bytes(m, reinterpret_cast<const std::uint8_t*>(text), static_cast<std::size_t>(n) + 3);
}

// What survived of a data block of GENS source, in order: its whole records
// that fit the ascending line numbers, and a mark for each stretch between
// them that does not.
struct piece {
    const std::uint8_t* bytes;  // a record's; null for a damaged stretch
    std::uint32_t size;
    unsigned line;              // a record's number, or the line before a stretch
    unsigned after;             // a stretch's: the line after it
    std::uint64_t ms;           // a stretch's place in the recording
};

struct pieces {
    piece* items;  // malloc'd
    std::size_t count;
    std::size_t capacity;
    bool out_of_memory;
};

void add_piece(pieces& p, const piece& item)
{
    if (p.out_of_memory)
        return;
    if (p.count == p.capacity) {
        const std::size_t capacity = std::max<std::size_t>(2 * p.capacity, 64);
        auto* grown = static_cast<piece*>(std::realloc(p.items, capacity * sizeof(piece)));
        if (grown == nullptr) {
            p.out_of_memory = true;
            return;
        }
        p.items = grown;
        p.capacity = capacity;
    }
    p.items[p.count++] = item;
}

void add_damage(pieces& p, unsigned before, unsigned after, std::uint64_t ms) { add_piece(p, {nullptr, 0, before, after, ms}); }

// A data block of GENS source with gaps in it, as its records tell what
// survived: every whole record that fits the ascending line numbers, and in
// place of each stretch that does not, a mark naming the lines on either side.
void gens_pieces(const std::uint8_t* entry, pieces& out)
{
    constexpr double PILOT_MS = 3223 * rom_pulse::PILOT / rom_pulse::CLOCK * 1000;               // the ROM's data pilot
    const std::size_t size = load_u32(entry + decoded_block::LENGTH_AT);
    const std::span<const std::uint8_t> bytes(entry + decoded_block::HEADER_SIZE, size);
    const std::uint8_t* gap = entry + decoded_block::HEADER_SIZE + size;
    const unsigned gaps = gaps_of(entry);
    const auto segment_start = [&](unsigned s) { return s == 0 ? std::size_t{1} : std::size_t{load_u32(gap + (s - 1) * decoded_block::GAP_SIZE)}; };
    const auto segment_end = [&](unsigned s) { return s == gaps ? size - 1 : std::size_t{load_u32(gap + s * decoded_block::GAP_SIZE)}; };
    // where each stretch of signal starts, the first after the data pilot, and the last ends
    const auto segment_ms = [&](unsigned s) -> double {
        if (s == 0)
            return load_u32(entry + decoded_block::TIME_AT) + PILOT_MS;
        return s > gaps ? load_u32(entry + decoded_block::END_AT) : load_u32(gap + (s - 1) * decoded_block::GAP_SIZE + 4);
    };
    unsigned last_line = 0, segment = 0;
    std::size_t at = 1;
    bool damaged = false;
    std::uint64_t damaged_ms = 0;
    for (;;) {
        const std::size_t start = segment_start(segment), end = segment_end(segment);
        if (!damaged) {
            if (const std::size_t whole = record_at(bytes, at, end, last_line); whole > 0) {
                last_line = load_word(bytes.subspan(at));
                add_piece(out, {bytes.data() + at, static_cast<std::uint32_t>(whole), last_line, 0, 0});
                at += whole;
                continue;
            }
            if (at < end || segment < gaps) {
                // where it went wrong: between the times its stretch of signal starts and ends
                const double from = segment_ms(segment), to = segment_ms(segment + 1);
                const bool by_the_gap = segment < gaps && end - at <= record::MAX_SIZE;
                damaged = true;
                damaged_ms = static_cast<std::uint64_t>(
                    by_the_gap || end == start ? to : from + (to - from) * static_cast<double>(at - start) / static_cast<double>(end - start));
            }
        }
        if (damaged) {
            // a record starts after the end of one, and the one after it is whole too, or ends the stretch
            for (std::size_t p = std::max(at, start + 1); p < end && damaged; ++p) {
                const std::size_t whole = bytes[p - 1] == record::END ? record_at(bytes, p, end, last_line) : 0;
                if (whole > 0 && (p + whole == end || record_at(bytes, p + whole, end, load_word(bytes.subspan(p))) > 0)) {
                    add_damage(out, last_line, load_word(bytes.subspan(p)), damaged_ms);
                    damaged = false;
                    at = p;
                }
            }
            if (!damaged)
                continue;
        }
        if (segment == gaps)
            break;
        at = segment_start(++segment);
    }
    if (damaged)
        add_damage(out, last_line, record::MAX_LINES, damaged_ms);
}

// The data block of entry written again out of its pieces: each record as it
// is and a comment line for each damaged stretch, so that the text stays
// source GENS takes. Its stretches; false where memory ran out.
bool put_pieces(const std::uint8_t* entry, const pieces& p, std::uint8_t marks, mended& m)
{
    std::uint8_t header[decoded_block::HEADER_SIZE];
    std::memcpy(header, entry, sizeof header);
    const std::size_t header_at = m.size;
    put_bytes(m, header, sizeof header);
    put_bytes(m, entry + decoded_block::HEADER_SIZE, 1);  // the flag
    unsigned stretches = 0;
    for (std::size_t i = 0; i < p.count; ++i) {
        if (p.items[i].bytes != nullptr) {
            put_bytes(m, p.items[i].bytes, p.items[i].size);
        } else {
            put_damage_comment(m, p.items[i].line, p.items[i].after, p.items[i].ms);
            ++stretches;
        }
    }
    if (m.out_of_memory)
        return false;
    const std::uint8_t checksum = xor_bytes({m.bytes + header_at + decoded_block::HEADER_SIZE, m.size - header_at - decoded_block::HEADER_SIZE});
    put_bytes(m, &checksum, 1);
    if (m.out_of_memory)
        return false;
    std::uint8_t* mended_header = m.bytes + header_at;
    const std::size_t mended_size = m.size - header_at - decoded_block::HEADER_SIZE;
    for (int i = 0; i < 4; ++i)
        mended_header[decoded_block::LENGTH_AT + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(mended_size >> (8 * i) & 0xFF);
    store_word({mended_header + decoded_block::GAPS_AT, 2}, stretches);
    mended_header[decoded_block::MARKS_AT] |= marks;
    return true;
}

bool mend_gens_block(const std::uint8_t* entry, mended& m)
{
    pieces p{};
    gens_pieces(entry, p);
    const bool done = !p.out_of_memory && put_pieces(entry, p, decoded_block::MENDED, m);
    std::free(p.items);
    return done;
}

// What two copies of one file's GENS source give together: the records of
// both, in the order of their line numbers, and a stretch marked damaged
// only where neither copy vouches for it. A copy vouches for the stretch
// between two records when it holds both with no damage between them; the
// start and the end of the block count as records of every copy.
void join_pieces(const pieces& first, const pieces& second, pieces& out)
{
    struct walk {
        const pieces& p;
        std::size_t at = 0;
        bool holds_last = true;  // it holds the record last taken
        // the next record's number, past its end one more than any line; the mark of damage before it
        unsigned next() const { return at < p.count ? p.items[at].line : record::MAX_LINES + 1; }
        const piece* damage = nullptr;
        void skip_damage()
        {
            damage = nullptr;
            for (; at < p.count && p.items[at].bytes == nullptr; ++at)
                damage = &p.items[at];
        }
    } a{first}, b{second};
    a.skip_damage();
    b.skip_damage();
    unsigned last = 0;
    for (;;) {
        const unsigned next = std::min(a.next(), b.next());
        const bool a_vouches = a.holds_last && a.next() == next && a.damage == nullptr;
        const bool b_vouches = b.holds_last && b.next() == next && b.damage == nullptr;
        if (!a_vouches && !b_vouches) {
            const piece* mark = a.damage != nullptr ? a.damage : b.damage;
            add_damage(out, last, std::min(next, record::MAX_LINES), mark != nullptr ? mark->ms : 0);
        }
        if (next > record::MAX_LINES)
            return;
        const bool in_a = a.next() == next, in_b = b.next() == next;
        add_piece(out, in_a ? a.p.items[a.at] : b.p.items[b.at]);
        last = next;
        a.holds_last = in_a;
        b.holds_last = in_b;
        if (in_a) {
            ++a.at;
            a.skip_damage();
        }
        if (in_b) {
            ++b.at;
            b.skip_damage();
        }
    }
}

bool is_header_entry(const std::uint8_t* entry)
{
    return load_u32(entry + decoded_block::LENGTH_AT) == rom_block::HEADER_SIZE && gaps_of(entry) == 0
           && entry[decoded_block::HEADER_SIZE + rom_block::FLAG_AT] == rom_block::HEADER_FLAG;
}

bool is_gens_header(const std::uint8_t* entry)
{
    const std::span<const std::uint8_t> block(entry + decoded_block::HEADER_SIZE, load_u32(entry + decoded_block::LENGTH_AT));
    return block.size() == rom_block::HEADER_SIZE && block[rom_block::FLAG_AT] == rom_block::HEADER_FLAG
           && file_of_tape_header(block.subspan(rom_block::TYPE_AT)).gens_source;
}

bool is_data_entry(const std::uint8_t* entry)
{
    return load_u32(entry + decoded_block::LENGTH_AT) >= 2 && entry[decoded_block::HEADER_SIZE] == rom_block::DATA_FLAG;
}

// Every checksum byte in its place and the block all there.
bool is_whole_entry(const std::uint8_t* entry)
{
    return gaps_of(entry) == 0 && (entry[decoded_block::MARKS_AT] & decoded_block::CUT_SHORT) == 0
           && xor_bytes({entry + decoded_block::HEADER_SIZE, load_u32(entry + decoded_block::LENGTH_AT)}) == 0;
}

// A data block of GENS source that can be mended: after its header, with gaps in it.
bool is_mendable(const std::uint8_t* header, const std::uint8_t* data)
{
    return header != nullptr && is_gens_header(header) && gaps_of(data) > 0 && is_data_entry(data);
}

// A file saved twice, its header and then its data, the second header the
// same bytes as the first: the data of the first file as the two give it
// whole, false where they can't. A damaged first copy is the second where
// that one is whole; where both are GENS source damaged in other places,
// each stretch comes from the copy that holds it whole.
bool put_joined_copies(const std::uint8_t* header, const std::uint8_t* first, const std::uint8_t* second, mended& m)
{
    if (is_whole_entry(first) || !is_data_entry(first) || !is_data_entry(second))
        return false;
    if (is_whole_entry(second)) {
        std::uint8_t fields[decoded_block::HEADER_SIZE];
        std::memcpy(fields, first, sizeof fields);  // its place in the recording stays the first copy's
        std::memcpy(fields + decoded_block::LENGTH_AT, second + decoded_block::LENGTH_AT, 4);
        fields[decoded_block::MARKS_AT] = decoded_block::JOINED;
        store_word({fields + decoded_block::GAPS_AT, 2}, 0);
        put_bytes(m, fields, sizeof fields);
        put_bytes(m, second + decoded_block::HEADER_SIZE, load_u32(second + decoded_block::LENGTH_AT));
        return !m.out_of_memory;
    }
    if (!is_mendable(header, first) || !is_mendable(header, second))
        return false;
    pieces a{}, b{}, both{};
    gens_pieces(first, a);
    gens_pieces(second, b);
    join_pieces(a, b, both);
    bool whole = !a.out_of_memory && !b.out_of_memory && !both.out_of_memory;
    std::size_t size = 0;
    for (std::size_t i = 0; whole && i < both.count; ++i) {
        whole = both.items[i].bytes != nullptr;
        size += both.items[i].size;
    }
    // the records of both fill the length the header announces: nothing between them is lost
    whole = whole && size == load_word({header + decoded_block::HEADER_SIZE + rom_block::TYPE_AT + tape_header::DATA_LENGTH_AT, 2});
    if (whole && !put_pieces(first, both, decoded_block::JOINED, m))
        whole = false;
    std::free(a.items);
    std::free(b.items);
    std::free(both.items);
    return whole;
}

// A damaged block whose bytes are not GENS source has no records to tell
// what survived: it is left a block whose checksum fails, as on a tape.
void put_unmended(const std::uint8_t* entry, mended& m)
{
    const std::size_t size = load_u32(entry + decoded_block::LENGTH_AT);
    std::uint8_t fields[decoded_block::HEADER_SIZE];
    std::memcpy(fields, entry, sizeof fields);
    store_word({fields + decoded_block::GAPS_AT, 2}, 0);
    put_bytes(m, fields, sizeof fields);
    put_bytes(m, entry + decoded_block::HEADER_SIZE, size);
    // bytes were lost: a checksum that passes by chance must not call it whole
    if (!m.out_of_memory && size > 0 && xor_bytes({entry + decoded_block::HEADER_SIZE, size}) == 0)
        m.bytes[m.size - 1] ^= 0xFF;
}

// Each data block with gaps after the header of a GENS source file mended,
// a file saved twice made whole from its two copies where they give it
// whole, and the gaps of any other block dropped.
void mend_gens_source(decoded_recording& r)
{
    bool any = false;
    for (std::size_t at = 0; at < r.size; at += entry_size(r.blocks + at))
        any = any || gaps_of(r.blocks + at) > 0 || !is_whole_entry(r.blocks + at);
    if (!any)
        return;
    mended m{};
    const std::uint8_t* before = nullptr;
    for (std::size_t at = 0; at < r.size; before = r.blocks + at, at += entry_size(r.blocks + at)) {
        const std::uint8_t* entry = r.blocks + at;
        const std::size_t again_at = at + entry_size(entry);
        if (before != nullptr && is_header_entry(before) && again_at < r.size) {
            // the header before, its data, then the same header again and its data
            const std::uint8_t* again = r.blocks + again_at;
            if (again_at + entry_size(again) < r.size && is_header_entry(again)
                && std::memcmp(again + decoded_block::HEADER_SIZE, before + decoded_block::HEADER_SIZE, rom_block::HEADER_SIZE) == 0
                && put_joined_copies(before, entry, again + entry_size(again), m))
                continue;
        }
        if (is_mendable(before, entry) && mend_gens_block(entry, m))
            continue;
        if (gaps_of(entry) > 0 && (entry[decoded_block::MARKS_AT] & decoded_block::MENDED) == 0)
            put_unmended(entry, m);
        else
            put_bytes(m, entry, entry_size(entry));
    }
    if (m.out_of_memory) {
        std::free(m.bytes);
        return;  // left as decoded: the damage shows all the same
    }
    std::free(r.blocks);
    r.blocks = m.bytes;
    r.size = m.size;
}

}  // namespace

decoded_recording read_wav(std::FILE* in, progress_shower show)
{
    decoded_recording r{};
    std::uint8_t riff[wav::RIFF_HEADER_SIZE];
    if (read_bytes(in, riff, sizeof riff, r) < sizeof riff)
        return r.read_error != 0 ? r : refused(describe_fault("the WAV file ends inside its header"));
    wav_format f{};
    bool has_format = false;
    for (;;) {
        std::uint8_t chunk[wav::CHUNK_HEADER_SIZE];
        const std::size_t got = read_bytes(in, chunk, sizeof chunk, r);
        if (r.read_error != 0)
            return r;
        if (got < sizeof chunk)
            return refused(describe_fault(has_format ? "the WAV file ends before its data chunk"
                                                     : "the WAV file ends inside its header"));
        const std::string_view id(reinterpret_cast<const char*>(chunk), 4);
        const std::uint32_t length = load_u32(chunk + 4);
        if (id == wav::DATA_ID) {
            if (!has_format)
                return refused(describe_fault("the WAV file's data chunk comes before its fmt chunk"));
            decode_wav_data(in, f, length, length_in_ms(in, f, length), show, r);
            return r;
        }
        if (id == wav::FMT_ID) {
            std::uint8_t fmt[FMT_READ_SIZE];
            const std::size_t wanted = std::min<std::size_t>(length, sizeof fmt);
            if (read_bytes(in, fmt, wanted, r) < wanted)
                return r.read_error != 0 ? r : refused(describe_fault("the WAV file ends inside its fmt chunk"));
            if (const medium_fault fault = check_format({fmt, wanted}, f); fault.found())
                return refused(fault);
            has_format = true;
            if (!skip_bytes(in, length - wanted + (length & 1), r))
                return r.read_error != 0 ? r : refused(describe_fault("the WAV file ends before its data chunk"));
        } else if (!skip_bytes(in, std::uint64_t{length} + (length & 1), r)) {
            return r.read_error != 0 ? r : refused(describe_fault("the WAV file ends before its data chunk"));
        }
    }
}

decoded_recording read_csw(std::FILE* in, progress_shower)
{
    decoded_recording r{};
    std::uint8_t* bytes = nullptr;
    std::size_t size = 0;
    for (std::size_t capacity = READ_SIZE;; capacity *= 2) {
        auto* grown = static_cast<std::uint8_t*>(std::realloc(bytes, capacity + 1));
        if (grown == nullptr) {
            std::free(bytes);
            return refused(describe_fault("no memory to read it whole"));
        }
        bytes = grown;
        size += read_bytes(in, bytes + size, capacity + 1 - size, r);
        if (size <= capacity || r.read_error != 0)
            break;
        if (capacity >= MEDIUM_LIMIT) {
            std::free(bytes);
            return refused(describe_fault("larger than %u MiB: not a medium this program reads", MEDIUM_LIMIT_MIB));
        }
    }
    if (r.read_error == 0)
        r = decode_csw({bytes, size});
    std::free(bytes);
    return r;
}

decoded_recording decode_csw(std::span<const std::uint8_t> bytes)
{
    if (bytes.size() <= csw::MAJOR_AT)
        return refused(describe_fault("the CSW file ends inside its header"));
    const unsigned major = bytes[csw::MAJOR_AT];
    std::uint32_t rate = 0;
    unsigned compression = 0;
    std::size_t pulses_at = 0;
    std::uint32_t pulse_count = 0;
    if (major == 1) {
        if (bytes.size() < csw::V1_PULSES_AT)
            return refused(describe_fault("the CSW file ends inside its header"));
        rate = load_word(bytes.subspan(csw::V1_RATE_AT));
        compression = bytes[csw::V1_COMPRESSION_AT];
        pulses_at = csw::V1_PULSES_AT;
    } else if (major == 2) {
        if (bytes.size() < csw::V2_EXTENSION_AT)
            return refused(describe_fault("the CSW file ends inside its header"));
        rate = load_u32(bytes.subspan(csw::V2_RATE_AT));
        pulse_count = load_u32(bytes.subspan(csw::V2_PULSE_COUNT_AT));
        compression = bytes[csw::V2_COMPRESSION_AT];
        pulses_at = csw::V2_EXTENSION_AT + bytes[csw::V2_EXTENSION_SIZE_AT];
        if (bytes.size() < pulses_at)
            return refused(describe_fault("the CSW file ends inside its header"));
    } else {
        return refused(describe_fault("CSW major version %u, which this program does not know", major));
    }
    if (compression != csw::RLE && (major == 1 || compression != csw::Z_RLE))
        return refused(describe_fault("the CSW file's compression is %u, which this program does not know", compression));
    if (rate < LOWEST_RATE)
        return refused(describe_fault("the CSW file's sample rate is %u Hz: this program reads %u Hz and up",
                                      static_cast<unsigned>(rate), static_cast<unsigned>(LOWEST_RATE)));
    if (rate > HIGHEST_RATE)
        return refused(describe_fault("the CSW file's sample rate is %u Hz, which no recording has", static_cast<unsigned>(rate)));
    std::span<const std::uint8_t> runs = bytes.subspan(pulses_at);
    std::uint8_t* unpacked = nullptr;
    if (compression == csw::Z_RLE) {
        // each pulse one byte, or five for a long one; what the stream holds
        // past that, or once it is damaged, is not read
        const std::size_t room = static_cast<std::size_t>(
            std::clamp<std::uint64_t>(std::uint64_t{pulse_count} * 5 + 5, READ_SIZE, MEDIUM_LIMIT));
        unpacked = static_cast<std::uint8_t*>(std::malloc(room));
        if (unpacked == nullptr)
            return refused(describe_fault("no memory to unpack its pulses"));
        std::size_t written = 0;
        inflate_zlib(runs, {unpacked, room}, written);
        runs = {unpacked, written};
    }
    decoded_recording r{};
    pulse_decoder d;
    start_pulse_decoder(d, rate);
    const double t_states_per_sample = rom_pulse::CLOCK / rate;
    std::uint64_t at = 0;
    for (std::size_t i = 0; i < runs.size();) {
        std::uint32_t samples = runs[i++];
        if (samples == 0) {
            if (runs.size() - i < 4)
                break;
            samples = load_u32(runs.subspan(i));
            i += 4;
        }
        at += samples;
        take_pulse(d, samples * t_states_per_sample, 1.0f, static_cast<double>(at));
    }
    std::free(unpacked);
    end_pulses(d);
    r.heard_tone = d.heard_tone;
    if (d.out.out_of_memory) {
        release_decoded_blocks(d.out);
        return refused(describe_fault("no memory for the blocks decoded from it"));
    }
    r.blocks = d.out.bytes;
    r.size = d.out.size;
    mend_gens_source(r);
    return r;
}

void release_decoded_recording(decoded_recording& recording)
{
    std::free(recording.blocks);
    recording = decoded_recording{};
}

void read_decoded_files(std::span<const std::uint8_t> blocks, medium_files& list)
{
    read_tape_files(blocks, TAPE_DECODED, list);
}

medium_fault note_of_recorded_file(const medium_file& file)
{
    const recording_file_detail detail = recording_detail_of(file);
    return detail.in_recording && detail.joined_copies ? describe_fault("made whole from its two copies") : medium_fault{};
}

medium_fault damage_of_recorded_file(const medium_file& file)
{
    const recording_file_detail detail = recording_detail_of(file);
    if (!detail.in_recording || detail.damaged_stretches == 0)
        return {};
    return describe_fault("%u stretches damaged in the recording: look for \"; lines\" in the text",
                          static_cast<unsigned>(detail.damaged_stretches));
}
