// A tape's files as srcunpack names, matches and lists them; the files of the
// plain containers are tape files too.
#include "tape_reader.h"

#include "bytes.h"
#include "containers.h"
#include "decoded_tape.h"
#include "tape_layouts.h"

#include <cstring>

// NAME matches a header's name byte for byte; the spaces that pad it may be left out.
bool is_tape_file_called(const medium_file& file, std::string_view typed)
{
    if (file.name_size == 0 || typed.size() > file.name_size || std::memcmp(file.name, typed.data(), typed.size()) != 0)
        return false;
    for (std::size_t i = typed.size(); i < file.name_size; ++i)
        if (file.name[i] != ' ')
            return false;
    return true;
}

shown_name show_tape_file_name(const medium_file& file) { return show_name({file.name, file.name_size}); }

// #2  Bytes            "hello     "     33  GENS source
void list_tape_file(std::FILE* out, std::size_t place, const medium_file& file)
{
    char name[shown_size(sizeof file.name) + 2] = "";
    if (file.name_size > 0) {
        name[0] = '"';
        const std::size_t end = 1 + show_bytes({file.name, file.name_size}, name + 1);
        name[end] = '"';
        name[end + 1] = '\0';
    }
    std::fprintf(out, "#%-3zu %-16s %-12s %6u", place, file.type, name, static_cast<unsigned>(file.length));
    const recording_file_detail recorded = recording_detail_of(file);
    if (recorded.in_recording) {
        char time[16];
        show_recording_time(recorded.recorded_at_ms, time);
        std::fprintf(out, " %5s", time);
    }
    const char* separator = "  ";
    const auto mark = [&](bool holds, const char* what) {
        if (holds) {
            std::fprintf(out, "%s%s", separator, what);
            separator = ", ";
        }
    };
    mark(file.gens_source, "GENS source");
    mark(!file.gens_source && holds_gens_source(file), "GENS source by content");
    mark(!file.complete && !file.recorded, "no data block");
    mark(file.recorded && !file.complete, "data recorded as signal");
    mark(file.cut_short, "data cut short");
    mark(recorded.in_recording && recorded.damaged_stretches > 0, "damaged");
    mark(!file.intact && !(recorded.in_recording && recorded.damaged_stretches > 0), "checksum fails");
    std::fputs("\n", out);
}

void show_recording_time(std::uint32_t ms, char (&out)[16])
{
    const unsigned seconds = static_cast<unsigned>(ms / 1000);
    std::snprintf(out, sizeof out, "%u:%02u", seconds / 60, seconds % 60);
}

// A TAP file that starts with the header of a BASIC program or an array, as a
// tape with its loader does, holds no GENS source there.
bool starts_with_loader(std::span<const std::uint8_t> start)
{
    return start.size() > tap::TYPE_AT && load_word(start) == tap::HEADER_BLOCK_LENGTH
           && start[tap::HEADER_FLAG_AT] == tap::HEADER_FLAG && start[tap::TYPE_AT] < tape::CODE_FILE;
}

// Each block holds its flag and checksum at least, as every block a TAP writer
// makes does: zeros (the empty tracks of a disk image, the clear RAM of a
// snapshot) make no TAP of empty blocks.
bool is_well_formed_tap(std::span<const std::uint8_t> bytes)
{
    std::size_t at = 0;
    while (at < bytes.size()) {
        if (bytes.size() - at < tap_block::LENGTH_SIZE)
            return false;
        const std::size_t length = load_word(bytes.subspan(at));
        if (length < rom_block::FLAG_SIZE + rom_block::CHECKSUM_SIZE)
            return false;
        at += tap_block::LENGTH_SIZE + length;
    }
    return at == bytes.size() && !bytes.empty();
}
