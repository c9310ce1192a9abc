/*
 * Gives each test its own folder and temporary streams, and builds, edits and prints the byte
 * strings that the tests compare. Random numbers in the names keep tests that run at the same time
 * apart. The builders of records and blocks take their 16-bit fields from word_bytes, so that all
 * of them store the low byte first. The tool checks at the end run a shell command in a scratch
 * folder through run_in.
 */
#include "scratch.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <random>
#include <stdexcept>

namespace fs = std::filesystem;

scratch_dir::scratch_dir()
{
    static std::mt19937_64 random{std::random_device{}()};
    path_ = fs::temp_directory_path() / ("srcpack-test-" + std::to_string(random()));
    fs::create_directories(path_);
}

scratch_dir::~scratch_dir()
{
    std::error_code ignored;
    // The owner's rights go back on first, since a test may have taken them from the folder, and
    // remove_all could then not empty it. Errors land in ignored, so that a failed clean-up does
    // not throw from the destructor.
    fs::permissions(path_, fs::perms::owner_all, fs::perm_options::add, ignored);
    fs::remove_all(path_, ignored);
}

std::string read_file(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void write_file(const fs::path& path, std::string_view bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    // The flush brings out a failure of buffered bytes here, where it can throw; the stream's own
    // destructor would drop it.
    if (!out.flush())
        throw std::runtime_error("can't write " + path.string());
}

// Not std::tmpfile: Windows' C runtime gives processes that run at once the
// same names, so parallel tests would share one file.
std::FILE* temporary_stream()
{
    static std::mt19937_64 random{std::random_device{}()};
    const fs::path path = fs::temp_directory_path() / ("srcpack-stream-" + std::to_string(random()));
#ifdef _WIN32
    return std::fopen(path.string().c_str(), "w+bD");  // D: deleted when closed
#else
    std::FILE* f = std::fopen(path.c_str(), "w+b");
    // On POSIX systems an open file without a name lives on until it is closed, so nothing is left
    // behind even if the test crashes.
    fs::remove(path);
    return f;
#endif
}

std::FILE* stream_of(std::string_view bytes)
{
    std::FILE* f = temporary_stream();
    if (f == nullptr || std::fwrite(bytes.data(), 1, bytes.size(), f) != bytes.size() || std::fseek(f, 0, SEEK_SET) != 0)
        throw std::runtime_error("can't make a temporary file");
    return f;
}

std::string hex(std::string_view bytes)
{
    std::string text;
    char cell[4];
    for (unsigned char b : bytes) {
        std::snprintf(cell, sizeof cell, "%02X ", b);
        text += cell;
    }
    return text;
}

std::string random_bytes(std::size_t size, unsigned seed)
{
    std::mt19937 random(seed);
    std::string s(size, '\0');
    for (char& c : s)
        c = static_cast<char>(random());
    return s;
}

std::string bytes_of(std::string_view hex_text)
{
    std::string bytes;
    std::string digits;
    for (char c : hex_text) {
        // Anything but a hex digit is skipped, and an odd last digit is dropped.
        if (std::isxdigit(static_cast<unsigned char>(c)))
            digits += c;
        if (digits.size() == 2) {
            bytes += static_cast<char>(std::stoi(digits, nullptr, 16));
            digits.clear();
        }
    }
    return bytes;
}

std::string word_bytes(unsigned value) { return {static_cast<char>(value & 0xFF), static_cast<char>(value >> 8 & 0xFF)}; }

void append_word(std::string& to, unsigned value) { to += word_bytes(value); }

std::uint32_t load_u32(const std::string& bytes, std::size_t at)
{
    std::uint32_t v = 0;
    // From the last byte to the first: 34 12 00 00 gives 0x1234. The caller makes sure that four
    // bytes stand there.
    for (std::size_t i = 4; i-- > 0;)
        v = v << 8 | static_cast<unsigned char>(bytes[at + i]);
    return v;
}

std::string gens_record(unsigned number, const std::string& text) { return word_bytes(number) + text + "\r"; }

char xor_of(std::string_view bytes)
{
    char sum = 0;
    for (const char c : bytes)
        sum = static_cast<char>(sum ^ c);
    return sum;
}

std::string tap_block(const std::string& flag_and_body)
{
    // The length counts the XOR byte too: a flag and four bytes of records announce 6.
    return word_bytes(static_cast<unsigned>(flag_and_body.size() + 1)) + flag_and_body + xor_of(flag_and_body);
}

// Skips 24 bytes: the header block of 21, the data block's length of 2 and its flag. With the last
// XOR left out too, a file of 29 bytes gives 4. The file must have at least 25.
std::string tap_records(const std::string& tap) { return tap.substr(24, tap.size() - 25); }

std::string with_byte(std::string bytes, std::size_t at, unsigned char value)
{
    bytes.replace(at, 1, 1, static_cast<char>(value));
    return bytes;
}

std::size_t count_of(const std::string& text, const std::string& word)
{
    std::size_t n = 0;
    // Steps by one, so overlapping finds count: "aa" stands twice in "aaa".
    for (std::size_t at = text.find(word); at != std::string::npos; at = text.find(word, at + 1))
        ++n;
    return n;
}

std::string repeated(std::size_t count, const std::string& text)
{
    std::string all;
    for (std::size_t i = 0; i < count; ++i)
        all += text;
    return all;
}

bool has_tool(const scratch_dir& dir, const char* tool) { return run_in(dir, std::string("command -v ") + tool).status == 0; }

std::string folder_listing(const scratch_dir& dir) { return run_in(dir, "ls").out; }

bool has_disk_tools(const scratch_dir& dir)
{
    return run_in(dir, "command -v dskform && command -v dsktrans && command -v cpmcp && command -v fsck.cpm").status == 0;
}
