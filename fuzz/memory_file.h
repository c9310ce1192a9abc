// A file in memory with a path the programs can open, so that each fuzz
// iteration goes through fopen, fseek and fclose as a real run does.
#pragma once

#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <span>
#include <string>

class memory_file {
public:
    explicit memory_file(const char* name) : fd_(memfd_create(name, 0)), path_("/proc/self/fd/" + std::to_string(fd_))
    {
        if (fd_ < 0)
            std::abort();
    }
    const char* path() const { return path_.c_str(); }

    void store(std::span<const std::uint8_t> bytes) const
    {
        if (ftruncate(fd_, 0) != 0 || pwrite(fd_, bytes.data(), bytes.size(), 0) != static_cast<ssize_t>(bytes.size()))
            std::abort();
    }

    std::string load() const
    {
        struct stat st {};
        if (fstat(fd_, &st) != 0)
            std::abort();
        std::string bytes(static_cast<std::size_t>(st.st_size), '\0');
        if (pread(fd_, bytes.data(), bytes.size(), 0) != static_cast<ssize_t>(bytes.size()))
            std::abort();
        return bytes;
    }

private:
    int fd_;
    std::string path_;
};
