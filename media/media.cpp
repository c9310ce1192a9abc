#include "media.h"

#include "bytes.h"
#include "containers.h"
#include "dsk_layouts.h"
#include "one_file_media.h"
#include "plus3_disk_files.h"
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
constexpr medium tape(medium_id id, const char* word, signature known_by, void (*read_files)(std::span<const std::uint8_t>, medium_files&))
{
    return {.id = id, .word = word, .noun = "tape", .signatures = {known_by, {}}, .read_files = read_files,
            .is_called = is_tape_file_called, .show_file_name = show_tape_file_name, .list_file = list_tape_file};
}

constexpr medium recording(medium_id id, const char* word, signature known_by,
                           decoded_recording (*read_recording)(std::FILE*, progress_shower))
{
    medium m = tape(id, word, known_by, read_decoded_files);
    m.read_recording = read_recording;
    return m;
}

constexpr medium plain(medium_id id, container_kind kind, std::string_view first_word, void (*read_files)(std::span<const std::uint8_t>, medium_files&))
{
    medium m = tape(id, info_of(kind).word, {}, read_files);
    m.first_word = first_word;
    m.plain = kind;
    m.names_files = kind == KIND_TAP;
    return m;
}

constexpr medium plus3_disk()
{
    return {.id = MEDIUM_DSK, .word = "+3 disk\n", .noun = "disk", .signatures = {{dsk::STANDARD_MATCH}, {dsk::EXTENDED_MATCH}},
            .read_files = read_disk_files, .is_called = is_disk_file_called, .show_file_name = show_disk_file_name,
            .list_file = list_disk_file, .refuse_file = refuse_disk_file};
}

// A snapshot's files are the runs of source in its RAM, chosen by their place
// or, when none is named, the longest.
constexpr medium snapshot(medium_id id, const char* word, signature known_by, bool (*has_structure)(std::span<const std::uint8_t>),
                          void (*read_files)(std::span<const std::uint8_t>, medium_files&))
{
    return {.id = id, .word = word, .noun = "snapshot", .signatures = {known_by, {}}, .has_structure = has_structure,
            .read_files = read_files, .is_called = is_snapshot_file_called, .show_file_name = show_snapshot_file_name,
            .list_file = list_snapshot_file, .choose_default = choose_longest_run,
            .none_found = "%s: %s: no GENS source in the snapshot's memory\n"};
}

// A TR-DOS disk, archive or Hobeta file: its catalogue's files, named as TR-DOS names them.
constexpr medium trdos(medium_id id, const char* word, const char* noun, signature known_by,
                       bool (*has_structure)(std::span<const std::uint8_t>),
                       void (*read_files)(std::span<const std::uint8_t>, medium_files&))
{
    return {.id = id, .word = word, .noun = noun, .signatures = {known_by, {}}, .has_structure = has_structure,
            .read_files = read_files, .is_called = is_trdos_file_called, .show_file_name = show_trdos_file_name,
            .list_file = list_trdos_file};
}

constexpr medium tap()
{
    medium m = plain(MEDIUM_TAP, KIND_TAP, {}, read_tap_files);
    m.holds_several = starts_with_loader;
    return m;
}

// In the order of recognition; the last row, a TAP, is known by nothing else.
constexpr medium MEDIA[] = {
    tape(MEDIUM_TZX, "TZX\n", {tzx::SIGNATURE}, read_tzx_files),
    tape(MEDIUM_PZX, "PZX\n", {pzx::SIGNATURE}, read_pzx_files),
    recording(MEDIUM_CSW, "CSW\n", {csw::SIGNATURE}, read_csw),
    recording(MEDIUM_WAV, "WAV\n", {wav::RIFF, wav::WAVE_AT, wav::WAVE}, read_wav),
    plus3_disk(),
    snapshot(MEDIUM_SZX, "SZX snapshot\n", {szx::SIGNATURE}, nullptr, read_szx_files),
    plain(MEDIUM_PLUS3, KIND_PLUS3, plus3::SIGNATURE, read_plus3_files),
    plain(MEDIUM_XZX, KIND_XZX, xzx::SIGNATURE, read_xzx_files),
    trdos(MEDIUM_SCL, "SCL archive\n", "archive", {scl::SIGNATURE}, nullptr, read_scl_files),
    trdos(MEDIUM_TRD, "TR-DOS disk\n", "disk", {}, is_trd, read_trd_files),
    trdos(MEDIUM_HOBETA, "Hobeta\n", "Hobeta file", {}, is_hobeta, read_hobeta_file),
    snapshot(MEDIUM_Z80, "Z80 snapshot\n", {}, is_z80, read_z80_files),
    snapshot(MEDIUM_SNA, "SNA snapshot\n", {}, is_sna, read_sna_files),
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

const medium& recognise_medium(std::span<const std::uint8_t> bytes)
{
    char word[9];
    const medium* m = recognise_by_signature(bytes.first(std::min(bytes.size(), RECOGNITION_SIZE)));
    if (m == nullptr)
        m = recognise_by_first_word(first_word_of(bytes, word));
    if (m == nullptr)
        m = recognise_by_structure(bytes);
    return m != nullptr ? *m : TAP;
}

std::string_view first_word_of(std::span<const std::uint8_t> bytes, char (&word)[9])
{
    const auto is_space = [](std::uint8_t b) { return b == ' ' || (b >= '\t' && b <= '\r'); };
    std::size_t at = 0;
    while (at < bytes.size() && is_space(bytes[at]))
        ++at;
    std::size_t n = 0;
    for (; n < 8 && at + n < bytes.size() && !is_space(bytes[at + n]); ++n)
        word[n] = static_cast<char>(bytes[at + n]);
    word[n] = '\0';
    return word;
}
