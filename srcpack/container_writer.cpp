// The output file: each container's header first, its lengths and checksums last.
#include "container_writer.h"

#include "byte_io.h"
#include "bytes.h"
#include "containers.h"
#include "fail.h"
#include "record.h"
#include "shown_bytes.h"
#include "system.h"
#include "trdos_writer.h"

#include <algorithm>
#include <iterator>
#include <array>
#include <cerrno>
#include <cstring>
#include <string_view>

namespace srcpack {

std::FILE* output_file;

namespace {

const char* output_path = "";  // as typed, for the messages

// Or the output is a buffer (a +3 DOS file bound for a disk image): written
// and seeked in as the file would be, with no file and no folder needed.
struct memory_output {
    std::span<std::uint8_t> bytes;  // empty when the output is a file
    std::size_t at;                 // the place the next byte goes
    std::size_t end;                // the end of what is written
};
memory_output memory;

// Or a temporary file, put in FILE's place by close_output: FILE stays as it
// was until the run has succeeded. Where none can serve, FILE itself; and
// while the text is typed at a terminal, a buffer, which close_output writes
// there, so that nothing typed and a Ctrl-C leave FILE as it was there too.
bool to_temporary_file;
bool to_file_at_close;
bool replaces_a_file;  // FILE was there, not empty, when the output began
std::uint8_t file_in_memory[plus3::HEADER_SIZE + 0x10000];  // the largest file of every container
// Or the writer's bytes are gathered in memory and this writes the file from
// them at the end; null: the file is the writer's bytes.
void (*render_output)(std::span<const std::uint8_t> written);

// The record stream is gathered here and written a block at a time; the TAP
// data checksum is taken over each block as it goes out.
std::uint8_t stream_buffer[STREAM_BUFFER_SIZE];
std::size_t stream_size;
std::uint8_t header_buffer[plus3::HEADER_SIZE];  // the header, as it stands at the start of the file
std::uint8_t header_xor;                          // XOR of the TAP header block
std::uint8_t data_xor;  // XOR of the TAP data block: its flag and every record byte written

constexpr void fill_plus3_header(std::span<std::uint8_t, plus3::HEADER_SIZE> header)
{
    std::fill(header.begin(), header.end(), 0);
    std::copy(plus3::SIGNATURE.begin(), plus3::SIGNATURE.end(), header.begin());
    header[plus3::SOFT_EOF_AT] = plus3::SOFT_EOF;
    header[plus3::ISSUE_AT] = plus3::ISSUE;
    store_word(header.subspan(plus3::FILE_LENGTH_AT), UNFINISHED_LENGTH);
}

// The first bytes of the path as typed, at most 10, padded with spaces.
constexpr void fill_name_field(std::span<std::uint8_t, tape::NAME_SIZE> field, const char* path)
{
    std::fill(field.begin(), field.end(), text::SPACE);
    for (std::size_t i = 0; i < field.size() && path[i] != '\0'; ++i)
        field[i] = static_cast<std::uint8_t>(path[i]);
}

constexpr void fill_tap_header(std::span<std::uint8_t, tap::FIRST_RECORD_AT> header, const char* path)
{
    std::fill(header.begin(), header.end(), 0);
    store_word(header.subspan(tap::HEADER_BLOCK_LENGTH_AT), tap::HEADER_BLOCK_LENGTH);
    header[tap::HEADER_FLAG_AT] = tap::HEADER_FLAG;
    header[tap::TYPE_AT] = tape::CODE_FILE;
    fill_name_field(header.subspan<tap::NAME_AT, tape::NAME_SIZE>(), path);
    store_word(header.subspan(tap::DATA_LENGTH_AT), UNFINISHED_LENGTH);
    store_word(header.subspan(tap::PARAM_1_AT), tape::SOURCE_PARAM_1);
    store_word(header.subspan(tap::PARAM_2_AT), tape::SOURCE_PARAM_2);
    store_word(header.subspan(tap::DATA_BLOCK_LENGTH_AT), UNFINISHED_LENGTH);
    header[tap::DATA_FLAG_AT] = tap::DATA_FLAG;
}

constexpr void fill_xzx_header(std::span<std::uint8_t, xzx::HEADER_SIZE> header, const char* path)
{
    std::copy(xzx::SIGNATURE.begin(), xzx::SIGNATURE.end(), header.begin());
    header[xzx::TYPE_AT] = tape::CODE_FILE;
    fill_name_field(header.subspan<xzx::NAME_AT, tape::NAME_SIZE>(), path);
    store_word(header.subspan(xzx::DATA_LENGTH_AT), UNFINISHED_LENGTH);
    store_word(header.subspan(xzx::PARAM_1_AT), tape::SOURCE_PARAM_1);
    store_word(header.subspan(xzx::PARAM_2_AT), tape::SOURCE_PARAM_2);
}

// FILE's own name, without its folder, its drive and its last extension
// (.$C as a rule).
std::string_view hobeta_name_in(const char* path)
{
    const char* const base = base_name_of(path);
    const char* dot = std::strrchr(base, '.');
    return {base, dot != nullptr ? static_cast<std::size_t>(dot - base) : std::strlen(base)};
}

// XOR of the header block's flag and body, its checksum byte aside
constexpr std::uint8_t xor_header_block(std::span<const std::uint8_t> header)
{
    return xor_bytes(header.subspan(tap::HEADER_FLAG_AT, tap::HEADER_XOR_AT - tap::HEADER_FLAG_AT));
}

constexpr auto EMPTY_PLUS3_HEADER = [] {
    std::array<std::uint8_t, plus3::HEADER_SIZE> header{};
    fill_plus3_header(header);
    store_word(std::span(header).subspan(plus3::FILE_LENGTH_AT), plus3::HEADER_SIZE);
    return header;
}();
static_assert(sum_bytes(std::span(EMPTY_PLUS3_HEADER).first(plus3::CHECKSUM_AT)) == 0xF8);

constexpr auto UNNAMED_TAP_HEADER = [] {
    std::array<std::uint8_t, tap::FIRST_RECORD_AT> header{};
    fill_tap_header(header, "");
    return header;
}();
// the fixed bytes 00 03 B7 84 A7 06 of the header block; ten spaces and the
// placeholder length cancel out
static_assert(xor_header_block(UNNAMED_TAP_HEADER) == 0x91);

bool to_memory() { return !memory.bytes.empty(); }

// The buffer holds the largest file the container allows, so every write fits.
void write_to_memory(const std::uint8_t* bytes, std::size_t size)
{
    std::memcpy(memory.bytes.data() + memory.at, bytes, size);
    memory.at += size;
    memory.end = std::max(memory.end, memory.at);
}

// A header is written in one block and flushed at once, so a failure shows now.
bool write_header_block(std::size_t size)
{
    if (to_memory()) {
        write_to_memory(header_buffer, size);
        return true;
    }
    const std::size_t written = std::fwrite(header_buffer, 1, size, output_file);
    if (written != size || std::fflush(output_file) != 0) {
        std::fclose(output_file);
        output_file = nullptr;
        return false;
    }
    return true;
}

// Flushes first, so that a failed write is reported as one and not as a failed seek.
void seek_output(std::size_t offset)
{
    if (to_memory()) {
        memory.at = offset;
        return;
    }
    if (std::fflush(output_file) != 0)
        check_output();
    if (std::fseek(output_file, static_cast<long>(offset), SEEK_SET) != 0)
        fail("%s: can't seek in %s: %s\n", program_name, shown_typed(output_path),
             error_text(seek_error(output_file, errno)));
}

void write_output_byte(std::uint8_t byte)
{
    if (to_memory())
        write_to_memory(&byte, 1);
    else
        write_byte(output_file, byte);
}

// The bytes the writer left in memory, as they are or rendered, to the open file.
void write_gathered_output()
{
    const std::span<const std::uint8_t> written = memory.bytes.first(memory.end);
    void (*const render)(std::span<const std::uint8_t>) = render_output;
    memory = {};
    render_output = nullptr;
    if (render != nullptr)
        render(written);
    else
        write_bytes(output_file, written.data(), written.size());
}

void put_word(unsigned value)
{
    write_output_byte(low_byte(value));
    write_output_byte(high_byte(value));
}

// The line the program has always given, then the system's reason.
[[noreturn]] void fail_to_create(const char* path)
{
    const int error = errno;
    fail("%s: can't create %s\n\n%s: %s: %s\n", program_name, shown_typed(path), program_name, shown_typed(path),
         error_text(error));
}

}  // namespace

// The finishers seek back into the file, so it must be one that can seek. A
// FIFO is refused before it is opened, which would wait for a reader.
void create_output(const char* path)
{
    output_path = path;
    stream_size = 0;
    memory = {};
    render_output = nullptr;
    if (is_fifo(path))
        fail("%s: can't seek in %s: %s\n", program_name, shown_typed(path), error_text(ESPIPE));
    const replacing_file temporary = begin_replacing_file(path);
    to_temporary_file = temporary.stream != nullptr;
    replaces_a_file = temporary.replaces;
    // opened to append, which truncates nothing, and refused as opening to write would be
    to_file_at_close = !to_temporary_file && is_terminal(STANDARD_INPUT);
    output_file = to_temporary_file ? temporary.stream : open_file(path, to_file_at_close ? "ab" : "wb");
    if (output_file == nullptr)
        fail_to_create(path);
    if (to_file_at_close) {
        replaces_a_file = std::fseek(output_file, 0, SEEK_END) == 0 && std::ftell(output_file) > 0;
        std::fclose(output_file);
        output_file = nullptr;
        memory = {file_in_memory, 0, 0};
    }
    seek_output(0);
}

bool output_keeps_file() { return to_temporary_file || to_file_at_close; }

bool output_replaces_a_file() { return output_keeps_file() && replaces_a_file; }

void abandon_output()
{
    if (to_temporary_file && output_file != nullptr)
        abandon_replacing_file(output_file);
    output_file = nullptr;
    to_temporary_file = to_file_at_close = false;
}

void create_memory_output()
{
    stream_size = 0;
    output_file = nullptr;
    memory = {file_in_memory, 0, 0};
}

// Once the file is open: the writer writes to the buffer instead, and
// close_output has render write the file from what it wrote (-wav: the TAP
// file there, its sound in the file).
void gather_output_in(std::span<std::uint8_t> buffer, void (*render)(std::span<const std::uint8_t> written))
{
    stream_size = 0;
    memory = {buffer, 0, 0};
    render_output = render;
}

std::span<const std::uint8_t> output_in_memory() { return memory.bytes.first(memory.end); }

void append_to_stream(std::span<const std::uint8_t> bytes)
{
    if (stream_size + bytes.size() > sizeof stream_buffer)
        flush_stream();
    std::memcpy(stream_buffer + stream_size, bytes.data(), bytes.size());
    stream_size += bytes.size();
}

void flush_stream()
{
    const std::span<const std::uint8_t> block(stream_buffer, stream_size);
    data_xor = xor_bytes(block, data_xor);
    if (to_memory())
        write_to_memory(block.data(), block.size());
    else
        std::fwrite(block.data(), 1, block.size(), output_file);
    stream_size = 0;
    check_output();
}

bool write_plus3_header()
{
    fill_plus3_header(std::span(header_buffer));
    return write_header_block(plus3::HEADER_SIZE);
}

bool write_tap_header(const char* name)
{
    const std::span header = std::span(header_buffer).first<tap::FIRST_RECORD_AT>();
    fill_tap_header(header, name);
    if (!write_header_block(header.size()))
        return false;
    // taken now, while the length is the placeholder, whose bytes cancel out;
    // finish_tap adds the length
    header_xor = xor_header_block(header);
    data_xor = tap::DATA_FLAG;
    return true;
}

bool write_xzx_header(const char* name)
{
    fill_xzx_header(std::span(header_buffer).first<xzx::HEADER_SIZE>(), name);
    return write_header_block(xzx::HEADER_SIZE);
}

// FILE's own name, or the one given (-n) as it stands, follows the rule of a
// name on a TR-DOS disk, which the file is bound for.
void name_hobeta_file(const char* path, const char* given, trdos_name& name)
{
    const medium_fault problem = parse_trdos_base_name(given != nullptr ? given : hobeta_name_in(path), name);
    if (problem.found() && given != nullptr)
        fail_at(path, "can't name the Hobeta file %s: %s\n", shown_typed(given), problem.text);
    if (problem.found())
        fail_at(path, "can't take the Hobeta file's name from it: %s: give one with -n NAME\n", problem.text);
}

// Zeros until finish_hobeta: a checksum that fails, so that a run that ends
// before leaves no Hobeta file.
bool write_hobeta_header()
{
    std::fill_n(header_buffer, hobeta::HEADER_SIZE, 0);
    return write_header_block(hobeta::HEADER_SIZE);
}

void finish_plus3(std::size_t length)
{
    flush_stream();
    const unsigned file_length = static_cast<unsigned>(length + plus3::HEADER_SIZE);
    store_word(std::span(header_buffer).subspan(plus3::FILE_LENGTH_AT), file_length);
    seek_output(plus3::CHECKSUM_AT);
    write_output_byte(sum_bytes(std::span(header_buffer).first(plus3::CHECKSUM_AT)));
    // the field a reader goes by, last: a run that ends before it is refused
    seek_output(plus3::FILE_LENGTH_AT);
    put_word(file_length);
    check_output();
}

void finish_tap(std::size_t length)
{
    flush_stream();
    write_output_byte(data_xor);  // just after the last record
    seek_output(tap::DATA_BLOCK_LENGTH_AT);
    put_word(static_cast<unsigned>(length + tap::DATA_BLOCK_EXTRA));
    std::uint8_t length_field[2];
    store_word(length_field, static_cast<unsigned>(length));
    header_xor = xor_bytes(length_field, header_xor);
    seek_output(tap::HEADER_XOR_AT);
    write_output_byte(header_xor);
    // the field a reader goes by, last: a run that ends before it is refused
    seek_output(tap::DATA_LENGTH_AT);
    put_word(static_cast<unsigned>(length));
    check_output();
}

void finish_xzx(std::size_t length)
{
    flush_stream();
    seek_output(xzx::DATA_LENGTH_AT);
    put_word(static_cast<unsigned>(length));
    check_output();
}

void finish_hobeta(std::size_t length, const trdos_name& name)
{
    flush_stream();
    for (std::size_t n = length; n % trd::SECTOR_SIZE != 0; ++n)
        write_output_byte(0);  // the last sector, whole
    const std::span header = std::span(header_buffer).first<hobeta::HEADER_SIZE>();
    fill_hobeta_header(header, name, length);
    seek_output(0);
    for (std::size_t i = 0; i < hobeta::CHECKSUM_AT; ++i)
        write_output_byte(header[i]);
    // the field a reader goes by, last: a run that ends before it is refused
    put_word(load_word(header.subspan(hobeta::CHECKSUM_AT)));
    check_output();
}

void check_output()
{
    if (output_file != nullptr && std::ferror(output_file))
        fail("%s: can't write %s: %s\n", program_name, shown_typed(output_path),
             error_text(write_error(output_path, errno)));
}

void close_output()
{
    if (to_file_at_close) {
        to_file_at_close = false;
        output_file = open_file(output_path, "wb");
        if (output_file == nullptr)
            fail_to_create(output_path);
        write_gathered_output();
    }
    if (render_output != nullptr)
        write_gathered_output();
    if (to_memory())
        return;
    if (to_temporary_file) {
        const replacement done = finish_replacing_file(output_file);
        output_file = nullptr;
        to_temporary_file = false;
        if (done.outcome == replace_outcome::INTERRUPTED)
            fail_at(output_path, "left as it was: interrupted\n");
        if (done.outcome == replace_outcome::FAILED)
            fail("%s: can't write %s: %s\n", program_name, shown_typed(output_path), error_text(write_error(output_path, done.error)));
        return;
    }
    const bool closed = close_stream(output_file);
    output_file = nullptr;
    if (!closed)
        fail("%s: can't write %s: %s\n", program_name, shown_typed(output_path),
             error_text(write_error(output_path, errno)));
}

}  // namespace srcpack
