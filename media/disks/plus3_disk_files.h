// The files of a +3 disk image as a list of the media's kind: each file's bytes
// are read out of its blocks, and a file that starts with a +3 DOS header goes
// through the same reading as a loose +3 DOS file.
#pragma once

#include "medium_files.h"
#include "plus3_directory.h"

#include <cstdint>
#include <cstdio>
#include <span>
#include <string_view>

// What the list keeps of a disk's file besides its 11 name bytes: the
// directory's user area, as the file's detail.
struct disk_file_detail {
    std::uint8_t user;
};

// Lists what the directory can; the list's fault tells a damaged image or directory.
// The files' bytes are read out of their blocks into the list's made bytes.
void read_disk_files(std::span<const std::uint8_t> image, medium_files& list);

// Whether the file is the one typed as [USER:]NAME[.TYPE], without regard to case.
bool is_disk_file_called(const medium_file& file, std::string_view typed);

// Its NAME.TYPE as listed (the list's name holds the directory's 11 bytes).
shown_name show_disk_file_name(const medium_file& file);

// Why the file can't be printed: no +3 DOS header, or extents that do not add up.
medium_fault refuse_disk_file(const medium_file& file);
void list_disk_file(std::FILE* out, std::size_t place, const medium_file& file);
