// Any bytes as srcpack's standard input, into each container. The file must
// parse back, by the layouts alone, as a valid container whose lengths and
// checksums match its record stream, whose records are the lines echoed, one
// for each input line when no line is long enough to be cut, and which
// srcunpack prints back as that echo. Text that opens with a UTF-16 mark must
// be refused before a line is echoed. The record stream of any text without
// control bytes, once it holds a record, is GENS source by its contents.
#include "memory_file.h"
#include "run_ended.h"
#include "container_writer.h"
#include "line_encoder.h"
#include "srcpack.h"
#include "srcunpack.h"

#include "containers.h"
#include "gens_source.h"
#include "kinds.h"
#include "record.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

namespace {

struct packed {
    int status;
    std::string file;
    std::string echo;  // srcpack's echo of the records on standard error
};

[[noreturn]] void fail_property(const char* option, const char* what)
{
    std::fprintf(stderr, "srcpack %s: %s\n", option, what);
    std::abort();
}

// A first byte 0xFF repeats the rest up to 128 KiB, so that the fuzzer reaches
// full containers; any other input is taken as it is.
std::string input_of(std::string_view data)
{
    constexpr std::size_t REPEATED_SIZE = 128 << 10;
    if (data.empty() || static_cast<unsigned char>(data[0]) != 0xFF || data.size() == 1)
        return std::string(data);
    const std::string_view unit = data.substr(1);
    std::string input;
    input.reserve(REPEATED_SIZE + unit.size());
    while (input.size() < REPEATED_SIZE)
        input += unit;
    return input;
}

packed run_srcpack(const char* option, const memory_file& input, const memory_file& output)
{
    char* echo = nullptr;
    std::size_t echo_size = 0;
    srcpack::echo_output = open_memstream(&echo, &echo_size);
    srcpack::read_text_from(std::fopen(input.path(), "rb"));
    srcpack::output_file = nullptr;
    static char progname[] = "srcpack";  // run() keeps it as the program name
    char* argv[] = {progname, const_cast<char*>(option), const_cast<char*>(output.path()), nullptr};
    int status;
    try {
        status = srcpack::run(3, argv);
    } catch (const run_ended& ended) {
        status = ended.status;
        if (srcpack::output_file != nullptr)
            std::fclose(srcpack::output_file);
    }
    std::fclose(srcpack::text_input);
    std::fclose(srcpack::echo_output);
    packed got{status, output.load(), std::string(echo, echo_size)};
    std::free(echo);
    return got;
}

std::string run_srcunpack(const memory_file& file)
{
    char* printed = nullptr;
    std::size_t printed_size = 0;
    srcunpack::text_output = open_memstream(&printed, &printed_size);
    static char progname[] = "srcunpack";  // run() keeps it as the program name
    char* argv[] = {progname, const_cast<char*>(file.path()), nullptr};
    try {
        if (srcunpack::run(2, argv) != 0)
            std::abort();
    } catch (const run_ended&) {
        fail_property("-", "srcunpack failed on the file");
    }
    std::string text(printed, printed_size);
    std::free(printed);
    return text;
}

bool is_utf16(std::string_view text) { return text.starts_with("\xFF\xFE") || text.starts_with("\xFE\xFF"); }

// Bytes below a space are line ends and TABs only.
bool is_printable(std::string_view text)
{
    return std::all_of(text.begin(), text.end(), [](char c) {
        return static_cast<unsigned char>(c) >= text::SPACE || c == '\t' || c == '\n' || c == '\r';
    });
}

// The input's lines, worked out here on their own: each ends at LF, CR LF or a
// lone CR, a UTF-8 mark at the start is no part of the first, and a last line
// without an end is a line. longest: the bytes of the longest, its end left out.
struct input_lines {
    std::size_t count = 0;
    std::size_t longest = 0;
};

input_lines lines_of(std::string_view text)
{
    if (text.starts_with("\xEF\xBB\xBF"))
        text.remove_prefix(3);
    input_lines lines;
    std::size_t length = 0;
    for (std::size_t at = 0; at < text.size(); ++at) {
        if (text[at] != '\n' && text[at] != '\r') {
            ++length;
            continue;
        }
        if (text[at] == '\r' && at + 1 < text.size() && text[at + 1] == '\n')
            ++at;
        ++lines.count;
        lines.longest = std::max(lines.longest, length);
        length = 0;
    }
    if (length > 0) {
        ++lines.count;
        lines.longest = std::max(lines.longest, length);
    }
    return lines;
}

unsigned word_at(std::string_view file, std::size_t at)
{
    return static_cast<unsigned char>(file[at]) + 256u * static_cast<unsigned char>(file[at + 1]);
}

unsigned byte_at(std::string_view file, std::size_t at) { return static_cast<unsigned char>(file[at]); }

std::uint8_t xor_of(std::string_view bytes)
{
    unsigned x = 0;
    for (char c : bytes)
        x ^= static_cast<unsigned char>(c);
    return static_cast<std::uint8_t>(x);
}

// The name field: the output path's first bytes, padded with spaces.
std::string name_field_of(std::string_view path)
{
    std::string field(path.substr(0, tape::NAME_SIZE));
    field.resize(tape::NAME_SIZE, ' ');
    return field;
}

// Checks the header and trailer; returns the record stream they frame.
std::string_view check_container(const char* option, std::string_view file, std::string_view path)
{
    const std::string_view o = option;
    if (o == "-z80") {
        if (file.size() < tap::FIRST_RECORD_AT + 1)
            fail_property(option, "file shorter than an empty TAP file");
        const std::size_t n = file.size() - tap::FIRST_RECORD_AT - 1;
        if (word_at(file, tap::HEADER_BLOCK_LENGTH_AT) != tap::HEADER_BLOCK_LENGTH
            || byte_at(file, tap::HEADER_FLAG_AT) != tap::HEADER_FLAG || byte_at(file, tap::TYPE_AT) != tape::CODE_FILE
            || file.substr(tap::NAME_AT, tape::NAME_SIZE) != name_field_of(path)
            || word_at(file, tap::PARAM_1_AT) != tape::SOURCE_PARAM_1 || word_at(file, tap::PARAM_2_AT) != tape::SOURCE_PARAM_2
            || byte_at(file, tap::DATA_FLAG_AT) != tap::DATA_FLAG)
            fail_property(option, "fixed header fields wrong");
        if (word_at(file, tap::DATA_LENGTH_AT) != n || word_at(file, tap::DATA_BLOCK_LENGTH_AT) != n + tap::DATA_BLOCK_EXTRA)
            fail_property(option, "length fields do not match the stream");
        if (xor_of(file.substr(tap::HEADER_FLAG_AT, tap::HEADER_XOR_AT - tap::HEADER_FLAG_AT)) != byte_at(file, tap::HEADER_XOR_AT))
            fail_property(option, "header checksum wrong");
        if (xor_of(file.substr(tap::DATA_FLAG_AT, n + 1)) != byte_at(file, file.size() - 1))
            fail_property(option, "data checksum wrong");
        return file.substr(tap::FIRST_RECORD_AT, n);
    }
    if (o == "-xzx") {
        if (file.size() < xzx::HEADER_SIZE)
            fail_property(option, "file shorter than an XZX header");
        const std::size_t n = file.size() - xzx::HEADER_SIZE;
        if (!file.starts_with(xzx::SIGNATURE) || byte_at(file, xzx::TYPE_AT) != tape::CODE_FILE
            || file.substr(xzx::NAME_AT, tape::NAME_SIZE) != name_field_of(path)
            || word_at(file, xzx::PARAM_1_AT) != tape::SOURCE_PARAM_1 || word_at(file, xzx::PARAM_2_AT) != tape::SOURCE_PARAM_2)
            fail_property(option, "fixed header fields wrong");
        if (word_at(file, xzx::DATA_LENGTH_AT) != n)
            fail_property(option, "length field does not match the stream");
        return file.substr(xzx::FIRST_RECORD_AT);
    }
    if (file.size() < plus3::HEADER_SIZE)
        fail_property(option, "file shorter than a +3 DOS header");
    const std::size_t n = file.size() - plus3::HEADER_SIZE;
    if (!file.starts_with(plus3::SIGNATURE) || byte_at(file, plus3::SOFT_EOF_AT) != plus3::SOFT_EOF
        || byte_at(file, plus3::ISSUE_AT) != plus3::ISSUE || byte_at(file, plus3::VERSION_AT) != 0
        || file.substr(plus3::FILE_LENGTH_AT + 2, plus3::CHECKSUM_AT - plus3::FILE_LENGTH_AT - 2).find_first_not_of('\0')
               != std::string_view::npos)
        fail_property(option, "fixed header fields wrong");
    if (word_at(file, plus3::FILE_LENGTH_AT) != n + plus3::HEADER_SIZE)
        fail_property(option, "file length field does not match the file");
    unsigned sum = 0;
    for (char c : file.substr(0, plus3::CHECKSUM_AT))
        sum += static_cast<unsigned char>(c);
    if ((sum & 0xFF) != byte_at(file, plus3::CHECKSUM_AT))
        fail_property(option, "header checksum wrong");
    return file.substr(plus3::FIRST_RECORD_AT);
}

// Splits the stream as a reader does, each record at its first 0x0D, and
// checks the numbering and sizes; returns the texts, each with a line feed.
std::string check_records(const char* option, std::string_view stream)
{
    std::string texts;
    unsigned number = 1;
    for (std::size_t at = 0; at < stream.size(); ++number) {
        if (stream.size() - at < record::size_of(0))
            fail_property(option, "stream ends inside a record");
        if (word_at(stream, at) != number)
            fail_property(option, "line numbers not 1, 2, 3, ...");
        at += record::LINE_NUMBER_SIZE;
        const std::size_t end = stream.find(static_cast<char>(record::END), at);
        if (end == std::string_view::npos)
            fail_property(option, "last record has no end byte");
        const std::string_view text = stream.substr(at, end - at);
        if (text.size() > record::MAX_TEXT_SIZE || text.find('\n') != std::string_view::npos)
            fail_property(option, "record text too long or holding a line feed");
        texts += text;
        texts += '\n';
        at = end + 1;
    }
    if (number - 1 > record::MAX_LINES)
        fail_property(option, "more lines than GENS handles");
    return texts;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    srcpack::set_up_process();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static const memory_file input("text"), output("container");
    const std::string text = input_of({reinterpret_cast<const char*>(data), size});
    input.store({reinterpret_cast<const std::uint8_t*>(text.data()), text.size()});
    const input_lines lines = lines_of(text);
    const bool printable = is_printable(text);
    // the plain containers, each with its option
    const struct {
        const char* option;
        const kind_info& kind;
    } containers[] = {{"-p3", info_of(KIND_PLUS3)}, {"-z80", info_of(KIND_TAP)}, {"-xzx", info_of(KIND_XZX)}};
    for (const auto& [option, k] : containers) {
        const packed got = run_srcpack(option, input, output);
        if (is_utf16(text)) {
            if (got.status != 1 || !got.echo.empty())
                fail_property(option, "UTF-16 text not refused before its first line");
            continue;
        }
        const std::string_view stream = check_container(option, got.file, output.path());
        // each text is echoed as it was written, so a 0x0D inside one would show here
        const std::string texts = check_records(option, stream);
        if (texts != got.echo)
            fail_property(option, "records are not the lines echoed");
        if (printable && !stream.empty()
            && !is_gens_source({reinterpret_cast<const std::uint8_t*>(stream.data()), stream.size()}))
            fail_property(option, "the record stream of printable text is not GENS source by its contents");
        if (got.status != 0 && !(got.status == 1 && stream.size() + record::MAX_SIZE > k.max_data_length))
            fail_property(option, "failed with room left in the container");
        // cleaning never makes a line longer, so a line of at most 79 bytes is one record
        const auto records = static_cast<std::size_t>(std::count(texts.begin(), texts.end(), '\n'));
        if (got.status == 0 && lines.longest <= record::MAX_TEXT_SIZE && records != std::min<std::size_t>(lines.count, record::MAX_LINES))
            fail_property(option, "not one record for each input line");
        if (run_srcunpack(output) != got.echo)
            fail_property(option, "srcunpack does not print the echo back");
    }
    return 0;
}
