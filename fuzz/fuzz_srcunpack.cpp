// Any bytes as the file srcunpack reads. What it prints, and how it ends, must
// be what the container layouts say, worked out here from the bytes alone.
#include "memory_file.h"
#include "run_ended.h"
#include "srcunpack.h"

#include "containers.h"
#include "gens_source.h"
#include "plus3_directory.h"
#include "plus3_disk_files.h"
#include "record.h"
#include "media.h"
#include "tape_reader.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>

namespace {

struct outcome {
    int status;
    std::string text;  // standard output
};

// The first word as a "%8s" scan takes it: blanks skipped, at most 8 bytes, up to a 0 byte.
std::string_view first_word(std::string_view file)
{
    std::size_t at = 0;
    while (at < file.size() && std::string_view(" \t\n\v\f\r").find(file[at]) != std::string_view::npos)
        ++at;
    std::size_t end = at;
    while (end < file.size() && end - at < plus3::SIGNATURE.size()
           && std::string_view(" \t\n\v\f\r").find(file[end]) == std::string_view::npos)
        ++end;
    const std::string_view word = file.substr(at, end - at);
    return word.substr(0, word.find('\0'));
}

// The records from the first one on, until the announced length is consumed or the file ends.
outcome read_records(std::string_view file, std::size_t length_at, std::size_t first_record_at, std::uint32_t header_in_length)
{
    std::uint32_t length = 0xFFFFFFFF;  // a length field cut off by the end of the file: read to the end
    if (file.size() >= length_at + 2)
        length = static_cast<unsigned char>(file[length_at]) + 256u * static_cast<unsigned char>(file[length_at + 1])
                 - header_in_length;
    outcome expected{0, ""};
    std::size_t at = first_record_at;
    for (std::uint64_t consumed = 0; consumed < length;) {
        at += record::LINE_NUMBER_SIZE;
        if (at > file.size())
            return {1, expected.text};
        const std::size_t end = file.find(static_cast<char>(record::END), at);
        if (end == std::string_view::npos)
            return {1, expected.text + std::string(file.substr(at))};
        expected.text += file.substr(at, end - at);
        expected.text += '\n';
        consumed += record::LINE_NUMBER_SIZE + (end - at) + 1;
        at = end + 1;
    }
    return expected;
}

// A TAP block behind its length word at length_at: 0 when it is there and its XOR
// is 0, 1 when it fails, 2 when the file ends inside it.
int check_tap_block(std::string_view file, std::size_t length_at)
{
    if (file.size() < length_at + 2)
        return 2;
    const std::size_t length = static_cast<unsigned char>(file[length_at]) + 256u * static_cast<unsigned char>(file[length_at + 1]);
    if (file.size() - length_at - 2 < length)
        return 2;
    unsigned sum = 0;
    for (const char c : file.substr(length_at + 2, length))
        sum ^= static_cast<unsigned char>(c);
    return length >= 2 && sum == 0 ? 0 : 1;
}

// Whether a TAP file starts with the header of a BASIC program or an array,
// which makes it a tape of several files.
bool starts_with_loader(std::string_view file)
{
    return file.size() > tap::TYPE_AT && file.starts_with(std::string_view("\x13\x00\x00", 3))
           && static_cast<unsigned char>(file[tap::TYPE_AT]) < tape::CODE_FILE;
}

// A plain TAP whose first file, under a header, is no GENS source: with more
// files after it, a tape of several files; alone and Bytes, read as it comes
// and then named in a warning, exit 1. The tape's walk is its reader's own,
// which fuzz_tape_reader tries on its own.
struct tap_start {
    bool several;
    bool lone_code;
};

tap_start first_tap_files(const std::uint8_t* data, std::size_t size)
{
    medium_files list{};
    read_tape_files({data, size}, TAPE_TAP, list);
    tap_start start{};
    if (list.count > 0 && list.files[0].name_size > 0 && !is_gens_source_file(list.files[0])) {
        start.several = list.count > 1;
        start.lone_code = list.count == 1 && std::strcmp(list.files[0].type, "Bytes") == 0;
    }
    release_medium_files(list);
    return start;
}

outcome expect_reading(std::string_view file)
{
    const std::string_view word = first_word(file);
    if (word.starts_with(plus3::SIGNATURE))
        return read_records(file, plus3::FILE_LENGTH_AT, plus3::FIRST_RECORD_AT, plus3::HEADER_SIZE);
    if (word.starts_with(xzx::SIGNATURE))
        return read_records(file, xzx::DATA_LENGTH_AT, xzx::FIRST_RECORD_AT, 0);
    // once the records are printed, a TAP block that fails or is cut short fails the run
    outcome expected = read_records(file, tap::DATA_LENGTH_AT, tap::FIRST_RECORD_AT, 0);
    if (check_tap_block(file, tap::HEADER_BLOCK_LENGTH_AT) != 0 || check_tap_block(file, tap::DATA_BLOCK_LENGTH_AT) != 0)
        expected.status = 1;
    return expected;
}

// The words after the program name: none but the file, or -l or -t before it, or a NAME after it.
enum class form { PLAIN, LIST, NAMED, TABLE };

outcome run_srcunpack(const memory_file& file, form how = form::PLAIN)
{
    char* printed = nullptr;
    std::size_t printed_size = 0;
    srcunpack::text_output = open_memstream(&printed, &printed_size);
    srcunpack::input_file = nullptr;
    static char progname[] = "srcunpack";  // run() keeps it as the program name
    static char list_option[] = "-l";
    static char table_option[] = "-t";
    static char place[] = "#1";
    char* path = const_cast<char*>(file.path());
    char* plain_argv[] = {progname, path, nullptr};
    char* list_argv[] = {progname, list_option, path, nullptr};
    char* named_argv[] = {progname, path, place, nullptr};
    char* table_argv[] = {progname, table_option, path, nullptr};
    char** argv = how == form::LIST ? list_argv : how == form::NAMED ? named_argv : how == form::TABLE ? table_argv : plain_argv;
    int status;
    try {
        status = srcunpack::run(how == form::PLAIN ? 2 : 3, argv);
    } catch (const run_ended& ended) {
        status = ended.status;
        if (srcunpack::input_file != nullptr)
            srcunpack::close_input();
        if (srcunpack::text_output != nullptr)
            std::fclose(srcunpack::text_output);
    }
    outcome got{status, std::string(printed, printed_size)};
    std::free(printed);
    return got;
}

// The first file of a disk image as a loose file of its own, when the directory
// gives one with a whole +3 DOS header; empty otherwise. Sets damaged for a
// directory that cannot be trusted or a header whose checksum fails, which end
// the disk's reading with 1 after the same text.
std::string first_disk_file(const std::uint8_t* data, std::size_t size, bool& damaged)
{
    static const auto directory = std::make_unique<plus3_directory>();
    dsk_image image{};
    if (read_dsk_image({data, size}, image).found() || read_plus3_directory(image, *directory).found()
        || directory->file_count == 0 || directory->files[0].damaged)
        return {};
    // a file listed as 0:#1 is the one that "#1" names, not the first
    for (unsigned f = 0; f < directory->file_count; ++f) {
        if (directory->files[f].name.user == 0 && std::string_view(show_plus3_name(directory->files[f].name).text) == "#1")
            return {};
    }
    std::string bytes(directory->files[0].length, '\0');
    read_plus3_file({data, size}, *directory, directory->files[0], {reinterpret_cast<std::uint8_t*>(bytes.data()), bytes.size()});
    // the disk's reading checks the header's checksum, as the tapes' do; the plain one never does
    const auto sum_is_right = [&bytes] {
        unsigned sum = 0;
        for (std::size_t i = 0; i < plus3::CHECKSUM_AT; ++i)
            sum += static_cast<unsigned char>(bytes[i]);
        return (sum & 0xFF) == static_cast<unsigned char>(bytes[plus3::CHECKSUM_AT]);
    };
    if (bytes.size() < plus3::HEADER_SIZE || !bytes.starts_with(plus3::SIGNATURE))
        return {};
    damaged = directory->damage.found() || !sum_is_right();
    return bytes;
}

// Whether the records a +3 DOS header announces are all there and GENS source;
// a file chosen by its place that is not is printed with a warning and exit 1.
bool holds_source(std::string_view loose)
{
    const auto bytes = reinterpret_cast<const std::uint8_t*>(loose.data());
    const std::uint32_t length = static_cast<std::uint32_t>(bytes[plus3::FILE_LENGTH_AT] + 256u * bytes[plus3::FILE_LENGTH_AT + 1]
                                                            - plus3::HEADER_SIZE);
    return loose.size() - plus3::FIRST_RECORD_AT >= length && is_gens_source({bytes + plus3::FIRST_RECORD_AT, length});
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    srcunpack::set_up_process();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static const memory_file file("container");
    file.store({data, size});
    // A tape, disk image or recording takes the reader of its medium.
    const medium& m = recognise_medium({data, size});
    const outcome got = run_srcunpack(file);
    // such a start is no +3 DOS or XZX signature: it is read as a tape, by its own reader
    const bool plain_container = m.plain != KIND_NONE;
    const tap_start tap = m.plain == KIND_TAP ? first_tap_files(data, size) : tap_start{};
    const bool several = plain_container && (starts_with_loader({reinterpret_cast<const char*>(data), size}) || tap.several);
    if (plain_container && !several) {
        outcome expected = expect_reading({reinterpret_cast<const char*>(data), size});
        if (tap.lone_code)
            expected.status = 1;
        if (got.status != expected.status || got.text != expected.text) {
            std::fprintf(stderr, "srcunpack ended with %d after %zu bytes of text; expected %d after %zu\n", got.status,
                         got.text.size(), expected.status, expected.text.size());
            std::abort();
        }
    } else if (got.status > 1) {
        std::fprintf(stderr, "srcunpack ended with %d after %zu bytes of text on a %s", got.status, got.text.size(),
                     plain_container ? "TAP of several files\n" : m.word);
        std::abort();
    }
    // Every form ends with 0 or 1; a list is lines that each name a place, and a
    // list that ends with 0 names one at least.
    const outcome listed = run_srcunpack(file, form::LIST);
    const outcome named = run_srcunpack(file, form::NAMED);
    // -t lists the same files, each on one line of seven fields, no byte of it a control byte but TAB
    const outcome table = run_srcunpack(file, form::TABLE);
    std::size_t table_lines = 0, tabs = 0;
    bool table_clean = table.text.empty() || table.text.back() == '\n';
    for (const char c : table.text) {
        table_lines += c == '\n';
        tabs += c == '\t';
        table_clean = table_clean && (static_cast<unsigned char>(c) >= 0x20 || c == '\t' || c == '\n');
    }
    std::size_t listed_lines = 0;
    for (const char c : listed.text)
        listed_lines += c == '\n';
    if (!table_clean || tabs != 6 * table_lines || table_lines != listed_lines || table.status != listed.status) {
        std::fprintf(stderr, "srcunpack -t gave %zu lines, %zu TABs, ending %d; -l %zu lines, ending %d\n", table_lines, tabs,
                     table.status, listed_lines, listed.status);
        std::abort();
    }
    bool lines_named = listed.text.empty() || listed.text.back() == '\n';
    for (std::size_t at = 0; at < listed.text.size(); at = listed.text.find('\n', at) + 1)
        lines_named = lines_named && listed.text[at] == '#';
    if (listed.status > 1 || named.status > 1 || !lines_named || (listed.status == 0 && listed.text.empty())) {
        std::fprintf(stderr, "srcunpack -l ended with %d, srcunpack FILE #1 with %d\n", listed.status, named.status);
        std::abort();
    }
    // A disk's file prints as the same loose +3 DOS file does, and ends so
    // but for the warning of a file that is not GENS source.
    bool damaged = false;
    if (const std::string loose_bytes = first_disk_file(data, size, damaged);
        m.read_files == read_disk_files && !loose_bytes.empty()) {
        static const memory_file loose("loose");
        loose.store({reinterpret_cast<const std::uint8_t*>(loose_bytes.data()), loose_bytes.size()});
        const outcome plain = run_srcunpack(loose);
        const int status = holds_source(loose_bytes) ? plain.status : 1;
        if (plain.text != named.text || (!damaged && status != named.status)) {
            std::fprintf(stderr, "a disk's first file printed %zu bytes, ending %d; as a loose file %zu, ending %d\n",
                         named.text.size(), named.status, plain.text.size(), plain.status);
            std::abort();
        }
    }
    return 0;
}
