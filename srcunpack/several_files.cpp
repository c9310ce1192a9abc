// The forms for media that hold several files: a file chosen by its name or
// its place, and the list of what a medium holds. The medium is read whole
// into memory and walked by its own reader; the chosen file's records then go
// through the same decoder as a plain file's.
#include "srcunpack.h"

#include "byte_io.h"
#include "fail.h"
#include "one_file_media.h"
#include "plus3_disk_files.h"
#include "shown_bytes.h"
#include "system.h"
#include "tape_reader.h"

#include <cerrno>
#include <cstdarg>
#include <cstdlib>
#include <algorithm>
#include <cstring>
#include <string_view>

namespace srcunpack {

const char* chosen_name;  // NAME or #N, or null for the form with none
bool listing;             // -l: list the files instead of printing one

namespace {

std::uint8_t* image;  // the whole file, malloc'd; null until read
std::size_t image_size;
medium_files files;
disk_contents disk_bytes;  // the files of a disk image, read out of their blocks
bool on_disk;  // the medium is a disk image
char deferred[512];  // warnings and the walk's fault, printed once the records are
std::size_t deferred_size;

void read_image();
void read_files_of(const signature* medium, container_kind kind);
const medium_file* choose_file();
void list_file(std::FILE* out, std::size_t place, const medium_file& file);
[[noreturn]] void fail_recording();
[[PRINTF_LIKE(1, 2)]] void defer_message(const char* format, ...);

}  // namespace

// srcunpack FILE, srcunpack FILE NAME, srcunpack -l FILE. Only three words
// make -l an option: "srcunpack -l" reads a file called -l.
bool read_arguments(int argc, char* argv[])
{
    release_image();
    deferred_size = 0;
    deferred[0] = '\0';
    chosen_name = nullptr;
    listing = false;
    if (argc == 2) {
        input_path = argv[1];
        return true;
    }
    if (argc != 3)
        return false;
    listing = std::string_view(argv[1]) == "-l";
    input_path = listing ? argv[2] : argv[1];
    chosen_name = listing ? nullptr : argv[2];
    return true;
}

// The signature table over the file's first bytes, read without moving the
// stream, so that a plain file is read as it always was. A file that cannot
// be read this way (a FIFO) is a plain one.
const signature* recognise_input()
{
    std::uint8_t first[RECOGNITION_SIZE];
    const long long got = peek_file_start(input_file, first, sizeof first);
    return got > 0 ? recognise_medium({first, static_cast<std::size_t>(got)}) : nullptr;
}

void open_chosen_file(const signature* medium, container_kind kind)
{
    std::fputs(medium != nullptr ? medium->word : info_of(kind).word, stderr);
    if (medium != nullptr && medium->recording)
        fail_recording();
    if (medium == nullptr && kind != KIND_TAP)
        fail("%s: %s: this %s file holds one file, with no name to choose it by\n", progname, input_path, info_of(kind).name);
    read_image();
    read_files_of(medium, kind);
    const medium_file* file = choose_file();
    if (file->recorded && !file->complete)
        fail_recording();
    if (on_disk)
        refuse_disk_file(*file);
    const std::size_t place = static_cast<std::size_t>(file - files.files) + 1;
    if (!file->intact)
        defer_message("%s: warning: %s: file #%zu \"%s\" fails its checksum: its text may be damaged\n", progname,
                      input_path, place, on_disk ? show_disk_file_name(*file).text : show_name({file->name, file->name_size}).text);
    if (files.fault[0] != '\0')
        defer_message("%s: %s: %s\n", progname, input_path, files.fault);
    if (!file->complete)
        fail_premature_end();
    data_length = file->length;
    read_records_from(file->records);
}

void list_files(const signature* medium)
{
    data_length = 0;
    if (medium != nullptr && medium->recording)
        fail_recording();
    const container_kind kind = medium == nullptr ? detect_kind() : KIND_NONE;
    read_image();
    read_files_of(medium, kind);
    for (std::size_t i = 0; i < files.count; ++i)
        on_disk ? list_disk_file(text_output, i + 1, files.files[i]) : list_file(text_output, i + 1, files.files[i]);
    if (files.count == 0 && files.signal_blocks > 0 && files.fault[0] == '\0')
        fail_recording();
    if (files.fault[0] != '\0')
        defer_message("%s: %s: %s\n", progname, input_path, files.fault);
}

// The warnings and the walk's fault come after the text; any of them fails the run.
int finish_chosen_file()
{
    if (deferred_size == 0)
        return 0;
    report_chosen_file();
    return 1;
}

void report_chosen_file()
{
    std::fputs(deferred, stderr);
    deferred_size = 0;
    deferred[0] = '\0';
}

void release_image()
{
    std::free(image);
    image = nullptr;
    image_size = 0;
    release_medium_files(files);
    release_disk_contents(disk_bytes);
    on_disk = false;
}

namespace {

// A tape image is small: it is read whole, in a buffer that doubles as it fills.
void read_image()
{
    if (std::fseek(input_file, 0, SEEK_SET) != 0)
        fail("%s: can't seek in %s: %s\n", progname, input_path, std::strerror(errno));
    std::size_t capacity = STREAM_BUFFER_SIZE;
    for (;;) {
        auto* grown = static_cast<std::uint8_t*>(std::realloc(image, capacity));
        if (grown == nullptr)
            fail("%s: %s: no memory to read it whole\n", progname, input_path);
        image = grown;
        image_size += std::fread(image + image_size, 1, capacity - image_size, input_file);
        if (image_size < capacity)
            break;
        capacity *= 2;
    }
    if (std::ferror(input_file))
        fail("%s: can't read %s: %s\n", progname, input_path, std::strerror(errno));
}

void read_files_of(const signature* medium, container_kind kind)
{
    const std::span<const std::uint8_t> bytes(image, image_size);
    on_disk = medium != nullptr && medium->kind == MEDIUM_DSK;
    if (on_disk)
        read_disk_files(bytes, files, disk_bytes);
    else if (medium == nullptr && kind != KIND_TAP)
        read_one_file(bytes, kind, files);
    else
        read_tape_files(bytes, medium == nullptr ? TAPE_TAP : medium->kind == MEDIUM_TZX ? TAPE_TZX : TAPE_PZX, files);
}

// NAME matches a header's name byte for byte; the spaces that pad it may be left out.
bool is_called(const medium_file& file, std::string_view name)
{
    if (file.name_size == 0 || name.size() > file.name_size || std::memcmp(file.name, name.data(), name.size()) != 0)
        return false;
    for (std::size_t i = name.size(); i < file.name_size; ++i)
        if (file.name[i] != ' ')
            return false;
    return true;
}

// #N: the file at place N, from 1; 0 when the name is no place on this list.
std::size_t place_of(std::string_view name)
{
    if (name.size() < 2 || name[0] != '#' || name.size() > 12)
        return 0;
    std::size_t place = 0;
    for (const char c : name.substr(1)) {
        if (c < '0' || c > '9')
            return 0;
        place = place * 10 + static_cast<std::size_t>(c - '0');
    }
    return place <= files.count ? place : 0;
}

[[noreturn]] void fail_no_source()
{
    std::fprintf(stderr, "%s: %s: no GENS source file on the tape; choose one of these: srcunpack %s NAME, or #N\n",
                 progname, input_path, input_path);
    for (std::size_t i = 0; i < files.count; ++i)
        list_file(stderr, i + 1, files.files[i]);
    if (files.fault[0] != '\0')
        std::fprintf(stderr, "%s: %s: %s\n", progname, input_path, files.fault);
    end_run(1);
}

const medium_file* choose_file()
{
    if (on_disk)
        return choose_disk_file(files, chosen_name != nullptr ? place_of(chosen_name) : 0);
    if (files.count == 0 && files.signal_blocks > 0 && files.fault[0] == '\0')
        fail_recording();
    if (chosen_name == nullptr) {
        for (std::size_t i = 0; i < files.count; ++i)
            if (files.files[i].gens_source)
                return &files.files[i];
        fail_no_source();
    }
    for (std::size_t i = 0; i < files.count; ++i)
        if (is_called(files.files[i], chosen_name))
            return &files.files[i];
    if (const std::size_t place = place_of(chosen_name))
        return &files.files[place - 1];
    if (files.fault[0] != '\0')
        std::fprintf(stderr, "%s: %s: %s\n", progname, input_path, files.fault);
    fail("%s: %s: no file called %s on the tape; srcunpack -l %s lists its files\n", progname, input_path, chosen_name,
         input_path);
}

// #2  Bytes            "hello     "     33  GENS source
void list_file(std::FILE* out, std::size_t place, const medium_file& file)
{
    char name[shown_size(sizeof file.name) + 2] = "";
    if (file.name_size > 0) {
        name[0] = '"';
        const std::size_t end = 1 + show_bytes({file.name, file.name_size}, name + 1);
        name[end] = '"';
        name[end + 1] = '\0';
    }
    std::fprintf(out, "#%-3zu %-16s %-12s %6u", place, file.type, name, static_cast<unsigned>(file.length));
    const char* separator = "  ";
    const auto mark = [&](bool holds, const char* what) {
        if (holds) {
            std::fprintf(out, "%s%s", separator, what);
            separator = ", ";
        }
    };
    mark(file.gens_source, "GENS source");
    mark(!file.complete && !file.recorded, "no data block");
    mark(file.recorded && !file.complete, "data recorded as signal");
    mark(!file.intact, "checksum fails");
    std::fputs("\n", out);
}

void fail_recording()
{
    fail("%s: %s: a recording of the tape's signal, not its bytes: turn it into a tape image first, "
         "for instance with audio2tape\n", progname, input_path);
}

void defer_message(const char* format, ...)
{
    std::va_list args;
    va_start(args, format);
    const int n = std::vsnprintf(deferred + deferred_size, sizeof deferred - deferred_size, format, args);
    va_end(args);
    if (n > 0)
        deferred_size = std::min(sizeof deferred - 1, deferred_size + static_cast<std::size_t>(n));
}

}  // namespace
}  // namespace srcunpack
