// The forms of several files on a +3 disk image: the first GENS source, a file
// named [USER:]NAME[.TYPE] or #N, and the list. The files come from the +3 DOS
// directory; one with a +3 DOS header is read as a loose +3 DOS file is.
#include "srcunpack.h"

#include "containers.h"
#include "fail.h"
#include "plus3_disk_files.h"

#include <cstring>

namespace srcunpack {

namespace {

void list_disk_files(std::FILE* out, const medium_files& files)
{
    for (std::size_t i = 0; i < files.count; ++i)
        list_disk_file(out, i + 1, files.files[i]);
}

}  // namespace

// Without NAME, the disk's first GENS source file, which no +3 DOS header
// names: its contents tell. A damaged image has none to give, and an empty one
// is refused before. The place is that of #N, or 0.
const medium_file* choose_disk_file(const medium_files& files, std::size_t place)
{
    if (files.count == 0 && files.fault.found())
        fail("%s: %s: %s\n", progname, input_path, files.fault.text);
    if (chosen_name == nullptr) {
        for (std::size_t i = 0; i < files.count; ++i)
            if (is_gens_source_file(files.files[i]))
                return &files.files[i];
        std::fprintf(stderr, "%s: %s: no GENS source file on the disk; choose one of these: srcunpack %s NAME, or #N\n",
                     progname, input_path, input_path);
        list_disk_files(stderr, files);
        if (files.fault.found())
            std::fprintf(stderr, "%s: %s: %s\n", progname, input_path, files.fault.text);
        end_run(1);
    }
    for (std::size_t i = 0; i < files.count; ++i)
        if (is_disk_file_called(files.files[i], chosen_name))
            return &files.files[i];
    if (place != 0)
        return &files.files[place - 1];
    if (files.fault.found())
        std::fprintf(stderr, "%s: %s: %s\n", progname, input_path, files.fault.text);
    fail("%s: %s: no file called %s on the disk; srcunpack -l %s lists its files\n", progname, input_path, chosen_name,
         input_path);
}

// A file without a +3 DOS header has no record stream to find, and a damaged one no bytes.
void refuse_disk_file(const medium_file& file)
{
    if (file.complete)
        return;
    if (!file.intact)
        fail("%s: %s: %s\n", progname, input_path, describe_disk_file_damage(file).text);
    fail("%s: %s: %u:%s has no +3 DOS header: not a GENS source file from +3 DOS\n", progname, input_path, file.user,
         show_disk_file_name(file).text);
}

// #1   0:PROG.GEN         161  +3 DOS header
void list_disk_file(std::FILE* out, std::size_t place, const medium_file& file)
{
    const shown_name name = show_disk_file_name(file);
    // user and name in a column of 15
    const int width = 15 - (file.user < 10 ? 2 : 3) - static_cast<int>(std::strlen(name.text));
    // the length the +3 DOS header announces, its own 128 bytes included, or the directory's
    const unsigned length = static_cast<unsigned>(file.complete ? file.length + plus3::HEADER_SIZE : file.length);
    std::fprintf(out, "#%-3zu %u:%s%*s %6u  %s%s%s\n", place, file.user, name.text, width > 0 ? width : 0, "", length,
                 disk_file_kind(file), is_gens_source_file(file) ? ", GENS source by content" : "",
                 file.complete && !file.intact ? ", checksum fails" : "");
}

const char* disk_file_kind(const medium_file& file)
{
    return file.complete ? "+3 DOS header" : !file.intact ? "damaged: its extents do not add up" : "no +3 DOS header";
}

}  // namespace srcunpack
