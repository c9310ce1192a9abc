#include "media.h"

#include "bytes.h"
#include "containers.h"
#include "dsk_image.h"
#include "dsk_layouts.h"
#include "plain_files.h"
#include "plus3_disk_files.h"
#include "recording_files.h"
#include "recording_layouts.h"
#include "snapshot_files.h"
#include "snapshot_layouts.h"
#include "snapshot_memory.h"
#include "tape_layouts.h"
#include "tape_reader.h"
#include "trdos_files.h"
#include "trdos_layouts.h"

#include <algorithm>
#include <cstring>

namespace {

void read_plus3_files(std::span<const std::uint8_t> bytes, medium_files& list) { read_one_file(bytes, KIND_PLUS3, list); }
void read_xzx_files(std::span<const std::uint8_t> bytes, medium_files& list) { read_one_file(bytes, KIND_XZX, list); }
void read_tap_files(std::span<const std::uint8_t> bytes, medium_files& list) { read_tape_files(bytes, TAPE_TAP, list); }
void read_tzx_files(std::span<const std::uint8_t> bytes, medium_files& list) { read_tape_files(bytes, TAPE_TZX, list); }
void read_pzx_files(std::span<const std::uint8_t> bytes, medium_files& list) { read_tape_files(bytes, TAPE_PZX, list); }

// The files of a tape and of a plain container are tape files: named by a
// tape header, or by none.
constexpr medium tape(const char* word, signature known_by, void (*read_files)(std::span<const std::uint8_t>, medium_files&))
{
    return {.word = word, .noun = "tape", .signatures = {known_by, {}}, .read_files = read_files,
            .is_called = is_tape_file_called, .show_file_name = show_tape_file_name, .list_file = list_tape_file};
}

constexpr medium recording(const char* word, signature known_by,
                           decoded_recording (*read_recording)(std::FILE*, progress_shower))
{
    medium m = tape(word, known_by, read_decoded_files);
    m.read_recording = read_recording;
    m.damage_of = damage_of_recorded_file;
    m.note_of = note_of_recorded_file;
    return m;
}

constexpr medium plain(container_kind kind, const stream_layout& stream, std::string_view first_word, void (*read_files)(std::span<const std::uint8_t>, medium_files&))
{
    medium m = tape(info_of(kind).word, {}, read_files);
    m.first_word = first_word;
    m.plain = kind;
    m.stream = stream;
    m.names_files = kind == KIND_TAP;
    return m;
}

constexpr medium plus3_disk()
{
    return {.word = "+3 disk\n", .noun = "disk", .signatures = {{dsk::STANDARD_MATCH}, {dsk::EXTENDED_MATCH}},
            .read_files = read_disk_files, .is_called = is_disk_file_called, .show_file_name = show_disk_file_name,
            .list_file = list_disk_file, .refuse_file = refuse_disk_file};
}

// A snapshot's files are the runs of source in its RAM, chosen by their place
// or, when none is named, the longest.
constexpr medium snapshot(const char* word, signature known_by, bool (*has_structure)(std::span<const std::uint8_t>),
                          void (*read_files)(std::span<const std::uint8_t>, medium_files&))
{
    return {.word = word, .noun = "snapshot", .signatures = {known_by, {}}, .has_structure = has_structure,
            .names_by_place = true, .read_files = read_files, .is_called = is_snapshot_file_called,
            .show_file_name = show_snapshot_file_name, .list_file = list_snapshot_file, .choose_default = choose_longest_run,
            .none_found = "no GENS source in the snapshot's memory"};
}

// A TR-DOS disk, archive or Hobeta file: its catalogue's files, named as TR-DOS names them.
constexpr medium trdos(const char* word, const char* noun, signature known_by,
                       bool (*has_structure)(std::span<const std::uint8_t>),
                       void (*read_files)(std::span<const std::uint8_t>, medium_files&))
{
    return {.word = word, .noun = noun, .signatures = {known_by, {}}, .has_structure = has_structure,
            .read_files = read_files, .is_called = is_trdos_file_called, .show_file_name = show_trdos_file_name,
            .list_file = list_trdos_file};
}

// A medium whose start is a signature or a first word, and what the rest of the file must hold for it.
constexpr medium holding(medium m, bool (*holds_own_structure)(std::span<const std::uint8_t>))
{
    m.holds_own_structure = holds_own_structure;
    return m;
}

// A medium known by a structure that outweighs a signature: srcpack writes it
// with whatever name is given, and a name may spell a signature.
constexpr medium outweighing(medium m)
{
    m.outweighs_signature = true;
    return m;
}

// Blocks of a 4-byte ID and a 32-bit length from at exactly to the end, as a
// PZX tape's and an .szx snapshot's are.
bool blocks_chain_to_end(std::span<const std::uint8_t> bytes, std::size_t at)
{
    static_assert(pzx::BLOCK_HEADER_SIZE == szx::BLOCK_HEADER_SIZE && pzx::LENGTH_AT == szx::BLOCK_LENGTH_AT);
    while (at < bytes.size()) {
        if (bytes.size() - at < pzx::BLOCK_HEADER_SIZE)
            return false;
        const std::uint64_t length = load_word(bytes.subspan(at + pzx::LENGTH_AT))
                                     | std::uint64_t{load_word(bytes.subspan(at + pzx::LENGTH_AT + 2))} << 16;
        if (length > bytes.size() - at - pzx::BLOCK_HEADER_SIZE)
            return false;
        at += pzx::BLOCK_HEADER_SIZE + static_cast<std::size_t>(length);
    }
    return true;
}

bool has_pzx_structure(std::span<const std::uint8_t> bytes) { return blocks_chain_to_end(bytes, 0); }

bool has_szx_structure(std::span<const std::uint8_t> bytes)
{
    return bytes.size() >= szx::HEADER_SIZE && blocks_chain_to_end(bytes, szx::HEADER_SIZE);
}

constexpr medium tap()
{
    medium m = plain(KIND_TAP, tap::STREAM, {}, read_tap_files);
    m.holds_several = starts_with_loader;
    return m;
}

// In the order of recognition; the last row, a TAP, is known by nothing else.
constexpr medium MEDIA[] = {
    tape("TZX\n", {tzx::SIGNATURE}, read_tzx_files),
    holding(tape("PZX\n", {pzx::SIGNATURE}, read_pzx_files), has_pzx_structure),
    recording("CSW\n", {csw::SIGNATURE}, read_csw),
    recording("WAV\n", {wav::RIFF, wav::WAVE_AT, wav::WAVE}, read_wav),
    holding(plus3_disk(), has_dsk_structure),
    holding(snapshot("SZX snapshot\n", {szx::SIGNATURE}, nullptr, read_szx_files), has_szx_structure),
    holding(plain(KIND_PLUS3, plus3::STREAM, plus3::SIGNATURE, read_plus3_files), has_plus3_structure),
    holding(plain(KIND_XZX, xzx::STREAM, xzx::SIGNATURE, read_xzx_files), has_xzx_structure),
    holding(trdos("SCL archive\n", "archive", {scl::SIGNATURE}, nullptr, read_scl_files), has_scl_structure),
    outweighing(trdos("TR-DOS disk\n", "disk", {}, is_trd, read_trd_files)),
    outweighing(trdos("Hobeta\n", "Hobeta file", {}, is_hobeta, read_hobeta_file)),
    snapshot("Z80 snapshot\n", {}, is_z80, read_z80_files),
    snapshot("SNA snapshot\n", {}, is_sna, read_sna_files),
    tap(),
};

constexpr const medium& TAP = MEDIA[std::size(MEDIA) - 1];

constexpr bool fits_recognition_size()
{
    for (const medium& m : MEDIA)
        for (const signature& s : m.signatures)
            if (s.first.size() > RECOGNITION_SIZE || s.second_at + s.second.size() > RECOGNITION_SIZE)
                return false;
    return true;
}
static_assert(fits_recognition_size());

bool holds_at(std::span<const std::uint8_t> bytes, std::size_t at, std::string_view piece)
{
    return piece.empty()
           || (bytes.size() >= at + piece.size() && std::memcmp(bytes.data() + at, piece.data(), piece.size()) == 0);
}

bool has_signature(const medium& m, std::span<const std::uint8_t> start)
{
    for (const signature& s : m.signatures)
        if (!s.first.empty() && holds_at(start, 0, s.first) && holds_at(start, s.second_at, s.second))
            return true;
    return false;
}

}  // namespace

const medium* recognise_by_signature(std::span<const std::uint8_t> start)
{
    for (const medium& m : MEDIA)
        if (has_signature(m, start))
            return &m;
    return nullptr;
}

const medium* recognise_by_first_word(std::string_view word)
{
    for (const medium& m : MEDIA)
        if (!m.first_word.empty() && word.starts_with(m.first_word))
            return &m;
    return nullptr;
}

bool media_known_by_structure()
{
    for (const medium& m : MEDIA)
        if (m.has_structure != nullptr)
            return true;
    return false;
}

// A TR-DOS image that ends in zeros chains as a TAP of empty blocks to its
// end, as most of them do; a TAP written by any tool has no empty block. So
// a TAP of blocks that hold bytes comes before every medium known by its
// structure, and one with empty blocks only after them.
const medium* recognise_by_structure(std::span<const std::uint8_t> bytes)
{
    if (is_well_formed_tap(bytes))
        return &TAP;
    for (const medium& m : MEDIA)
        if (m.has_structure != nullptr && m.has_structure(bytes))
            return &m;
    return nullptr;
}

const medium& tap_medium() { return TAP; }

const medium* recognise_instead(const medium& m, std::span<const std::uint8_t> bytes)
{
    if (m.holds_own_structure == nullptr || m.holds_own_structure(bytes))
        return nullptr;
    for (const medium& other : MEDIA)
        if (other.outweighs_signature && other.has_structure(bytes))
            return &other;
    return nullptr;
}

const medium& recognise_medium(std::span<const std::uint8_t> bytes)
{
    char word[9];
    const medium* m = recognise_by_signature(bytes.first(std::min(bytes.size(), RECOGNITION_SIZE)));
    if (m == nullptr)
        m = recognise_by_first_word(first_word_of(bytes, word));
    if (m != nullptr)
        if (const medium* other = recognise_instead(*m, bytes); other != nullptr)
            m = other;
    if (m == nullptr)
        m = recognise_by_structure(bytes);
    return m != nullptr ? *m : TAP;
}

std::size_t read_first_word(int (*next_byte)(void* source), void* source, char (&word)[9])
{
    const auto is_space = [](int b) { return b == ' ' || (b >= '\t' && b <= '\r'); };
    int b = next_byte(source);
    while (is_space(b))
        b = next_byte(source);
    std::size_t n = 0;
    for (; b >= 0 && !is_space(b); b = n < 8 ? next_byte(source) : -1)
        word[n++] = static_cast<char>(b);
    word[n] = '\0';
    return n;
}

namespace {

struct byte_span_reader {
    std::span<const std::uint8_t> bytes;
    std::size_t at;
};

int next_of_span(void* source)
{
    auto& reader = *static_cast<byte_span_reader*>(source);
    return reader.at < reader.bytes.size() ? reader.bytes[reader.at++] : -1;
}

}  // namespace

std::string_view first_word_of(std::span<const std::uint8_t> bytes, char (&word)[9])
{
    byte_span_reader reader{bytes, 0};
    read_first_word(next_of_span, &reader, word);
    return word;
}
