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
        if (std::isxdigit(static_cast<unsigned char>(c)))
            digits += c;
        if (digits.size() == 2) {
            bytes += static_cast<char>(std::stoi(digits, nullptr, 16));
            digits.clear();
        }
    }
    return bytes;
}

bool has_disk_tools(const scratch_dir& dir)
{
    return run_in(dir, "command -v dskform && command -v dsktrans && command -v cpmcp && command -v fsck.cpm").status == 0;
}
