#include "container_options.h"

#include "container_writer.h"
#include "trdos_layouts.h"
#include "wav_output.h"

#include <cstring>

namespace srcpack {

namespace {

// A +3 DOS file written into a +3 disk image.
constexpr kind_info DISK_KIND = {KIND_PLUS3, "+3 disk\n", "+3 DOS", plus3::MAX_STREAM_LENGTH};

// A TR-DOS code file, the record stream alone in at most 255 sectors of 256
// bytes: on a TR-DOS disk image, in an .scl archive, or as a Hobeta file.
constexpr std::size_t TRDOS_MAX_DATA_LENGTH = 255 * 256;
static_assert(TRDOS_MAX_DATA_LENGTH == trd::MAX_FILE_LENGTH);
constexpr kind_info TRD_KIND = {KIND_NONE, "TR-DOS disk\n", "TR-DOS", TRDOS_MAX_DATA_LENGTH};
constexpr kind_info SCL_KIND = {KIND_NONE, "SCL archive\n", "TR-DOS", TRDOS_MAX_DATA_LENGTH};
constexpr kind_info HOBETA_KIND = {KIND_NONE, "Hobeta\n", "Hobeta", TRDOS_MAX_DATA_LENGTH};

// The TAP file's two blocks as sound.
constexpr kind_info WAV_KIND = {KIND_TAP, "WAV\n", "WAV", info_of(KIND_TAP).max_data_length};

// The tape name: -n's, or FILE as typed.
const char* tape_name_of(const run_state& state)
{
    return state.options.tape_name != nullptr ? state.options.tape_name : state.path;
}

bool write_plus3(const run_state&) { return write_plus3_header(); }
bool write_tap(const run_state& state) { return write_tap_header(tape_name_of(state)); }
bool write_xzx(const run_state& state) { return write_xzx_header(tape_name_of(state)); }
bool write_hobeta(const run_state&) { return write_hobeta_header(); }
bool write_no_header(const run_state&) { return true; }  // a TR-DOS file on a disk or in an archive has none

void create_hobeta(run_state& state)
{
    name_hobeta_file(state.path, state.options.tape_name, state.hobeta_name);
    create_output(state.path);
}

// The -z80 writer's TAP file, gathered in memory, becomes FILE's sound at its close.
void create_wav(run_state& state)
{
    create_output(state.path);
    gather_wav_output();
}

void finish_plus3_file(const run_state&, std::size_t length) { finish_plus3(length); }
void finish_tap_file(const run_state&, std::size_t length) { finish_tap(length); }
void finish_xzx_file(const run_state&, std::size_t length) { finish_xzx(length); }
void finish_hobeta_file(const run_state& state, std::size_t length) { finish_hobeta(length, state.hobeta_name); }
void finish_records(const run_state&, std::size_t) { flush_stream(); }  // the records alone

constexpr const char* FILE_OPERAND = "file";
constexpr const char* TRDOS_OPERANDS = "image name[.C]";

// In the order of the usage lines and of the unknown type's list.
const container_option ROWS[] = {
    {"-p3", info_of(KIND_PLUS3), FILE_OPERAND, false, nullptr, nullptr, nullptr, write_plus3, finish_plus3_file},
    {"-z80", info_of(KIND_TAP), FILE_OPERAND, true, nullptr, &TAP_IMAGE, nullptr, write_tap, finish_tap_file},
    {"-xzx", info_of(KIND_XZX), FILE_OPERAND, true, nullptr, nullptr, nullptr, write_xzx, finish_xzx_file},
    // the file's name is given as NAME
    {"-dsk", DISK_KIND, "image [user:]name[.type]", false, &PLUS3_DISK_IMAGE, nullptr, nullptr, write_plus3,
     finish_plus3_file},
    {"-trd", TRD_KIND, TRDOS_OPERANDS, false, &TRD_IMAGE, nullptr, nullptr, write_no_header, finish_records},
    {"-scl", SCL_KIND, TRDOS_OPERANDS, false, &SCL_ARCHIVE, nullptr, nullptr, write_no_header, finish_records},
    // -n NAME in place of FILE's own name
    {"-hobeta", HOBETA_KIND, FILE_OPERAND, true, nullptr, nullptr, create_hobeta, write_hobeta, finish_hobeta_file},
    {"-wav", WAV_KIND, FILE_OPERAND, true, nullptr, nullptr, create_wav, write_tap, finish_tap_file},
};

}  // namespace

const std::span<const container_option> CONTAINER_OPTIONS = ROWS;

const container_option* container_option_of(const char* word)
{
    for (const container_option& row : CONTAINER_OPTIONS)
        if (std::strcmp(word, row.option) == 0)
            return &row;
    return nullptr;
}

}  // namespace srcpack
