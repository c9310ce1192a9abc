// The forms for media that hold several files: a file chosen by its name or
// its place, and the list of what a medium holds. The medium is read whole
// into memory, up to MEDIUM_LIMIT, and walked by its own reader. A tape's walk
// hands each file on as it finds it and keeps none, so that a tape of many
// tiny blocks costs no more than its bytes: -l prints each file at once, and
// choosing keeps the one chosen. A disk's files, one a directory entry at
// most, are kept as a list. The chosen file's records then go through the same
// decoder as a plain file's.
#include "srcunpack.h"

#include "byte_io.h"
#include "bytes.h"
#include "containers.h"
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
const signature* image_medium;  // what the image is: a signature's medium, or null
container_kind image_kind;      // and then the plain container its first word tells
medium_files files;        // a disk's files; on a tape, what its walk found, the files handed on
bool on_disk;  // the medium is a disk image
medium_file chosen;        // the file chosen on a tape, taken from the walk
std::size_t chosen_place;  // its place, from 1; 0 while none is chosen
bool chosen_for_good;      // no file after it can take its place
std::size_t wanted_place;  // the place #N names, or 0
std::FILE* list_output;    // where the walk's files are listed
char deferred[512];  // warnings and the walk's fault, printed once the records are
std::size_t deferred_size;

void read_image(const signature* medium, container_kind kind);
const medium_file* choose_file();
void walk_files(file_taker take);
bool list_each(const medium_file& file, std::size_t place);
void list_file(std::FILE* out, std::size_t place, const medium_file& file);
void check_files_found();
std::size_t place_of(std::string_view name, std::size_t count);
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

// A TAP file that starts with the header of a BASIC program or an array, as a
// tape with its loader does, holds no GENS source there.
bool starts_with_loader()
{
    std::uint8_t first[tap::TYPE_AT + 1];
    return peek_file_start(input_file, first, sizeof first) == sizeof first
           && load_word(first) == tap::HEADER_BLOCK_LENGTH && first[tap::HEADER_FLAG_AT] == tap::HEADER_FLAG
           && first[tap::TYPE_AT] < tape::CODE_FILE;
}

void open_chosen_file(const signature* medium, container_kind kind)
{
    std::fputs(medium != nullptr ? medium->word : info_of(kind).word, stderr);
    if (medium != nullptr && medium->recording)
        fail_recording();
    if (medium == nullptr && kind != KIND_TAP)
        fail("%s: %s: this %s file holds one file, with no name to choose it by\n", progname, input_path, info_of(kind).name);
    read_image(medium, kind);
    const medium_file* file = choose_file();
    if (file->recorded && !file->complete)
        fail_recording();
    if (on_disk)
        refuse_disk_file(*file);
    const shown_name name = on_disk ? show_disk_file_name(*file) : show_name({file->name, file->name_size});
    if (!is_gens_source_file(*file))
        defer_message("%s: warning: %s: file #%zu \"%s\" is not GENS source (%s)\n", progname, input_path, chosen_place,
                      name.text, on_disk ? disk_file_kind(*file) : file->type);
    if (!file->intact)
        defer_checksum_warning(chosen_place, name.text);
    if (files.fault.found())
        defer_message("%s: %s: %s\n", progname, input_path, files.fault.text);
    if (!file->complete)
        fail_premature_end();
    data_length = file->length;
    read_records_from(file->records, file->cut_short);
}

void list_files(const signature* medium)
{
    data_length = 0;
    if (medium != nullptr && medium->recording)
        fail_recording();
    read_image(medium, medium == nullptr ? detect_kind() : KIND_NONE);
    list_output = text_output;
    walk_files(list_each);
    for (std::size_t i = 0; on_disk && i < files.count; ++i)
        list_each(files.files[i], i + 1);
    check_files_found();
    if (files.fault.found())
        defer_message("%s: %s: %s\n", progname, input_path, files.fault.text);
}

void defer_checksum_warning(std::size_t place, const char* shown_name)
{
    defer_message("%s: warning: %s: file #%zu \"%s\" fails its checksum: its text may be damaged\n", progname, input_path,
                  place, shown_name);
}

bool is_gens_source_file(const medium_file& file) { return file.gens_source || holds_gens_source(file); }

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
    on_disk = false;
    chosen_place = 0;
    chosen_for_good = false;
}

namespace {

[[noreturn]] void fail_too_large()
{
    fail("%s: %s: larger than %u MiB: not a medium this program reads\n", progname, input_path, MEDIUM_LIMIT_MIB);
}

// A medium is small: it is read whole, in a buffer of its size, which doubles
// should it go on. A longer file is refused by its size, before it is read; a
// stream that tells none (a device) once it has given more than the limit.
void read_image(const signature* medium, container_kind kind)
{
    image_medium = medium;
    image_kind = kind;
    on_disk = medium != nullptr && medium->kind == MEDIUM_DSK;
    if (std::fseek(input_file, 0, SEEK_END) != 0)
        fail("%s: can't seek in %s: %s\n", progname, input_path, error_text(seek_error(input_file, errno)));
    const long long size = std::ftell(input_file);  // -1 where it cannot tell
    if (size > static_cast<long long>(MEDIUM_LIMIT))
        fail_too_large();
    if (std::fseek(input_file, 0, SEEK_SET) != 0)
        fail("%s: can't seek in %s: %s\n", progname, input_path, error_text(seek_error(input_file, errno)));
    // one byte more than the size, so that the first read already sees the end
    std::size_t capacity = std::max(STREAM_BUFFER_SIZE, static_cast<std::size_t>(std::max(size, 0LL)) + 1);
    for (;;) {
        auto* grown = static_cast<std::uint8_t*>(std::realloc(image, capacity));
        if (grown == nullptr)
            fail("%s: %s: no memory to read it whole\n", progname, input_path);
        image = grown;
        image_size += std::fread(image + image_size, 1, capacity - image_size, input_file);
        if (image_size < capacity)
            break;
        if (image_size > MEDIUM_LIMIT)
            fail_too_large();
        capacity = std::min(2 * capacity, MEDIUM_LIMIT + 1);
    }
    if (std::ferror(input_file))
        fail("%s: can't read %s: %s\n", progname, input_path, error_text(errno));
}

// One walk of the medium read whole, each file handed to take in turn; a
// disk's files are kept instead, and take is then left out.
void walk_files(file_taker take)
{
    const std::span<const std::uint8_t> bytes(image, image_size);
    release_medium_files(files);
    if (on_disk)
        return read_disk_files(bytes, files);
    files.take = take;
    if (image_medium == nullptr && image_kind != KIND_TAP)
        read_one_file(bytes, image_kind, files);
    else
        read_tape_files(bytes, image_medium == nullptr ? TAPE_TAP : image_medium->kind == MEDIUM_TZX ? TAPE_TZX : TAPE_PZX,
                        files);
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

// The first GENS source file, or the first called NAME; else the one at the
// place #N names, which a file called NAME after it still takes the place of.
// The walk goes on to the end all the same, so that damage after the chosen
// file is told as well.
bool take_chosen(const medium_file& file, std::size_t place)
{
    if (chosen_for_good)
        return true;
    chosen_for_good = chosen_name == nullptr ? is_gens_source_file(file) : is_called(file, chosen_name);
    if (chosen_for_good || place == wanted_place) {
        chosen = file;
        chosen_place = place;
    }
    return true;
}

[[noreturn]] void fail_no_source()
{
    std::fprintf(stderr, "%s: %s: no GENS source file on the tape; choose one of these: srcunpack %s NAME, or #N\n",
                 progname, input_path, input_path);
    list_output = stderr;
    walk_files(list_each);
    if (files.fault.found())
        std::fprintf(stderr, "%s: %s: %s\n", progname, input_path, files.fault.text);
    end_run(1);
}

const medium_file* choose_file()
{
    if (on_disk) {
        walk_files(nullptr);
        check_files_found();
        const medium_file* file = choose_disk_file(files, chosen_name != nullptr ? place_of(chosen_name, files.count) : 0);
        chosen_place = static_cast<std::size_t>(file - files.files) + 1;
        return file;
    }
    wanted_place = chosen_name != nullptr ? place_of(chosen_name, static_cast<std::size_t>(-1)) : 0;
    walk_files(take_chosen);
    check_files_found();
    if (chosen_place != 0)
        return &chosen;
    if (chosen_name == nullptr)
        fail_no_source();
    if (files.fault.found())
        std::fprintf(stderr, "%s: %s: %s\n", progname, input_path, files.fault.text);
    fail("%s: %s: no file called %s on the tape; srcunpack -l %s lists its files\n", progname, input_path, chosen_name,
         input_path);
}

bool list_each(const medium_file& file, std::size_t place)
{
    on_disk ? list_disk_file(list_output, place, file) : list_file(list_output, place, file);
    return true;
}

// A walk that found no file, and no damage to tell why: a medium of recordings
// alone, or one with nothing on it.
void check_files_found()
{
    if (files.count > 0 || files.fault.found())
        return;
    if (files.signal_blocks > 0)
        fail_recording();
    fail("%s: %s: holds no files\n", progname, input_path);
}

// #N: the file at place N, from 1; 0 when the name is no place on a list of count.
std::size_t place_of(std::string_view name, std::size_t count)
{
    if (name.size() < 2 || name[0] != '#' || name.size() > 12)
        return 0;
    std::size_t place = 0;
    for (const char c : name.substr(1)) {
        if (c < '0' || c > '9')
            return 0;
        place = place * 10 + static_cast<std::size_t>(c - '0');
    }
    return place <= count ? place : 0;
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
    mark(!file.gens_source && holds_gens_source(file), "GENS source by content");
    mark(!file.complete && !file.recorded, "no data block");
    mark(file.recorded && !file.complete, "data recorded as signal");
    mark(file.cut_short, "data cut short");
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
