// The forms for media that hold several files: a file chosen by its name or
// its place, and the list of what a medium holds, over the table of media.
// The medium is read whole into memory, up to MEDIUM_LIMIT, and its reader
// hands each file on as it finds it, keeping none, so that a tape of many
// tiny blocks costs no more than its bytes: -l prints each file at once, and
// choosing keeps the one chosen. The chosen file's records then go through
// the same decoder as a plain file's.
#include "srcunpack.h"

#include "byte_io.h"
#include "containers.h"
#include "fail.h"
#include "shown_bytes.h"
#include "system.h"
#include "tape_reader.h"

#include <algorithm>
#include <cerrno>
#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <string_view>

namespace srcunpack {

const char* chosen_name;  // NAME or #N, or null for the form with none
bool listing;             // -l: list the files instead of printing one
run_form form;
char** media_paths;       // the media of -l, -t and -x
int media_count;
const char* output_folder;  // -x's -d DIR, or null: the current folder
bool quiet;

void check_files_found();

namespace {

const medium* input_medium;  // what the input is
std::uint8_t first_bytes[RECOGNITION_SIZE];  // its start, read without moving the stream
std::size_t first_size;  // 0 where it cannot be read so (a FIFO)
std::uint8_t* image;  // the whole file, malloc'd; null until read
std::size_t image_size;
medium_files files;        // what the walk found, the files handed on
medium_file chosen;        // the file chosen, taken from the walk
std::size_t chosen_place;  // its place, from 1; 0 while none is chosen
bool chosen_for_good;      // no file after it can take its place
std::size_t wanted_place;  // the place #N names, or 0
std::FILE* list_output;    // where the walk's files are listed
char deferred[512];  // warnings and the walk's fault, printed once the records are
std::size_t deferred_size;

bool read_image();
bool holds_several_files_before_source();
void defer_not_source(std::size_t place, const medium_file& file);
const medium_file* choose_file();
bool list_each(const medium_file& file, std::size_t place);
std::size_t place_of(std::string_view name);
[[noreturn]] void fail_recording();
[[PRINTF_LIKE(1, 2)]] void defer_message(const char* format, ...);

}  // namespace

// srcunpack FILE, srcunpack FILE NAME, srcunpack -l FILE...; srcunpack -t
// FILE... and srcunpack -x [-d DIR] FILE..., each after -q or not. An option
// is one only when a FILE follows it: "srcunpack -l" reads a file called -l.
bool read_arguments(int argc, char* argv[])
{
    reset_medium();
    chosen_name = nullptr;
    listing = false;
    form = run_form::PRINT;
    output_folder = nullptr;
    quiet = argc >= 3 && std::string_view(argv[1]) == "-q";
    if (quiet) {
        --argc;
        ++argv;  // the forms without it, from argv[1]
    }
    if (argc == 2) {
        input_path = argv[1];
        return true;
    }
    if (argc < 3)
        return false;
    const std::string_view option = argv[1];
    int first = 2;
    if (option == "-l") {
        form = run_form::LIST;
    } else if (option == "-t") {
        form = run_form::TABLE;
    } else if (option == "-x") {
        form = run_form::EXTRACT;
        if (std::string_view(argv[2]) == "-d") {
            if (argc < 5)
                return false;
            output_folder = argv[3];
            first = 4;
        }
    } else if (argc == 3) {
        input_path = argv[1];
        chosen_name = argv[2];
        return true;
    } else {
        return false;
    }
    listing = form == run_form::LIST;
    media_paths = argv + first;
    media_count = argc - first;
    input_path = media_paths[0];
    return true;
}

// A FILE that could not be opened, as the only FILE of its form or among others.
void fail_on_argument(const char* argument, int error)
{
    const std::string_view word = argument;
    const bool alone = form == run_form::PRINT ? chosen_name == nullptr : media_count == 1;
    if (error != ENOENT || !word.starts_with('-'))
        fail_at(argument, "%s\n", error_text(error));
    if (word == "-q" && (form != run_form::PRINT || chosen_name != nullptr))  // after another option or FILE
        fail("%s: -q goes first, before -l, -t, -x or FILE\n", progname);
    if (alone && word == "-d")
        fail("%s: -d DIR goes after -x: srcunpack -x -d DIR FILE...\n", progname);
    if (alone && is_option(word))
        fail("%s: %s needs a file\n", progname, argument);
    if (is_option(word))
        fail("%s: options go before FILE\n", progname);
    if (word == "--help" || word == "--version")
        fail("%s: %s goes alone\n", progname, argument);
    fail("%s: %s is no option: --help lists them (a file of that name is ./%s)\n", progname, shown_typed(argument),
         shown_typed(argument));
}

void tell_option_after_file(const char* name)
{
    if (name != nullptr && is_option(name))
        std::fprintf(stderr, "%s: options go before FILE\n", progname);
}

bool is_option(std::string_view word) { return word == "-q" || word == "-l" || word == "-t" || word == "-x" || word == "-d"; }

// Before each medium: nothing is left of the one before.
void reset_medium()
{
    release_image();
    input_medium = nullptr;
    deferred_size = 0;
    deferred[0] = '\0';
}

// The table's order over the input. Signatures are read from the file's first
// bytes without moving the stream, and a plain container's first word as the
// stream gives it, so that a plain file is read as it always was; only a
// medium known by its structure needs the file read whole to be told, and so
// does one whose start promises a structure that the file may not hold (a
// TR-DOS disk whose first file is called PLUS3DOS). A file that cannot be
// read without moving the stream (a FIFO) is a plain one.
const medium& recognise_input()
{
    const long long got = peek_file_start(input_file, first_bytes, sizeof first_bytes);
    first_size = static_cast<std::size_t>(std::max(got, 0LL));
    const medium* m = got > 0 ? recognise_by_signature({first_bytes, first_size}) : nullptr;
    if (m == nullptr)
        m = recognise_by_first_word(read_first_word());
    if (m != nullptr && m->holds_own_structure != nullptr && got >= 0 && read_image())
        if (const medium* other = recognise_instead(*m, {image, image_size}); other != nullptr)
            m = other;
    if (m == nullptr && got >= 0 && media_known_by_structure() && read_image())
        m = recognise_by_structure({image, image_size});
    input_medium = m != nullptr ? m : &tap_medium();
    return *input_medium;
}

// A plain container's one file is read as it comes, unless it is a medium of
// several files all the same: a TAP that starts with its loader, or one whose
// first file is no GENS source, with more after it.
bool reads_as_it_comes(const medium& m)
{
    return m.plain != KIND_NONE && chosen_name == nullptr
           && (m.holds_several == nullptr || !m.holds_several({first_bytes, first_size}))
           && (m.plain != KIND_TAP || !holds_several_files_before_source());
}

void open_chosen_file(const medium& m)
{
    print_progress(m.word);
    if (m.recording)
        fail_recording();
    if (!m.names_files) {
        std::fprintf(stderr, "%s: %s: this %s file holds one file, with no name to choose it by\n", progname,
                     shown_typed(input_path), info_of(m.plain).name);
        tell_option_after_file(chosen_name);
        end_run(1);
    }
    const medium_file* file = choose_file();
    if (file->recorded && !file->complete)
        fail_recording();
    if (m.refuse_file != nullptr)
        if (const medium_fault refused = m.refuse_file(*file); refused.found())
            fail_at(input_path, "%s\n", refused.text);
    if (!is_gens_source_file(*file))
        defer_not_source(chosen_place, *file);
    if (!file->intact)
        defer_checksum_warning(chosen_place, m.show_file_name(*file).text);
    if (files.warning.found())
        defer_message("%s: warning: %s: %s\n", progname, shown_typed(input_path), files.warning.text);
    if (files.fault.found())
        defer_message("%s: %s: %s\n", progname, shown_typed(input_path), files.fault.text);
    if (!file->complete)
        fail_premature_end();
    data_length = file->length;
    read_records_from(file->records, file->cut_short);
}

void list_files(const medium& m, file_taker each)
{
    data_length = 0;
    if (m.recording)
        fail_recording();
    list_output = text_output;
    walk_files(each != nullptr ? each : list_each);
    check_files_found();
    if (files.warning.found())
        defer_message("%s: warning: %s: %s\n", progname, shown_typed(input_path), files.warning.text);
    if (files.fault.found())
        defer_message("%s: %s: %s\n", progname, shown_typed(input_path), files.fault.text);
}

void defer_checksum_warning(std::size_t place, const char* shown_name)
{
    defer_message("%s: warning: %s: file #%zu \"%s\" fails its checksum: its text may be damaged\n", progname,
                  shown_typed(input_path), place, shown_name);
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
    chosen_place = 0;
    chosen_for_good = false;
}

namespace {

[[noreturn]] void fail_too_large()
{
    fail_at(input_path, "larger than %u MiB: not a medium this program reads\n", MEDIUM_LIMIT_MIB);
}

// A medium is small: it is read whole, in a buffer of its size, which doubles
// should it go on. A longer file is refused by its size, before it is read; a
// stream that tells none (a device) once it has given more than the limit.
// Once only; false for a file too large when a medium of that size may still
// be a plain container, which is read as it comes.
bool read_image()
{
    if (image != nullptr)
        return true;
    const bool for_recognition = input_medium == nullptr;
    if (std::fseek(input_file, 0, SEEK_END) != 0)
        fail("%s: can't seek in %s: %s\n", progname, shown_typed(input_path), error_text(seek_error(input_file, errno)));
    const long long size = std::ftell(input_file);  // -1 where it cannot tell
    if (size > static_cast<long long>(MEDIUM_LIMIT)) {
        if (for_recognition)
            return false;
        fail_too_large();
    }
    if (std::fseek(input_file, 0, SEEK_SET) != 0)
        fail("%s: can't seek in %s: %s\n", progname, shown_typed(input_path), error_text(seek_error(input_file, errno)));
    // one byte more than the size, so that the first read already sees the end
    std::size_t capacity = std::max(STREAM_BUFFER_SIZE, static_cast<std::size_t>(std::max(size, 0LL)) + 1);
    for (;;) {
        auto* grown = static_cast<std::uint8_t*>(std::realloc(image, capacity));
        if (grown == nullptr)
            fail_at(input_path, "no memory to read it whole\n");
        image = grown;
        image_size += std::fread(image + image_size, 1, capacity - image_size, input_file);
        if (image_size < capacity)
            break;
        if (image_size > MEDIUM_LIMIT) {
            if (for_recognition) {
                release_image();
                return false;
            }
            fail_too_large();
        }
        capacity = std::min(2 * capacity, MEDIUM_LIMIT + 1);
    }
    if (std::ferror(input_file))
        fail("%s: can't read %s: %s\n", progname, shown_typed(input_path), error_text(errno));
    return true;
}

// A plain TAP's first two files, as far as the walk goes.
medium_file first_file;
std::size_t files_taken;

bool take_first_two(const medium_file& file, std::size_t place)
{
    if (place == 1)
        first_file = file;
    files_taken = place;
    return place < 2;
}

// A TAP whose first file has a header but is GENS source neither by it nor
// by what it holds (a block of machine code before the source) is a tape of
// several files when more follow. Alone, a Bytes file that is no GENS source
// is read as it comes all the same, and told after its text, as a chosen one
// is. A TAP whose first block is no header (its flag is not checked) and one
// too large to be read whole are read as they come.
bool holds_several_files_before_source()
{
    if (image == nullptr)
        return false;
    files_taken = 0;
    walk_files(take_first_two);
    release_medium_files(files);
    if (files_taken == 0 || first_file.name_size == 0 || is_gens_source_file(first_file))
        return false;
    if (files_taken > 1)
        return true;
    if (std::strcmp(first_file.type, tape_type_word(tape::CODE_FILE)) == 0)
        defer_not_source(1, first_file);
    return false;
}

void defer_not_source(std::size_t place, const medium_file& file)
{
    defer_message("%s: warning: %s: file #%zu \"%s\" is not GENS source (%s)\n", progname, shown_typed(input_path), place,
                  input_medium->show_file_name(file).text, file.type);
}

// The first GENS source file, or the first called NAME; else the one at the
// place #N names, which a file called NAME after it still takes the place of.
// The walk goes on to the end all the same, so that damage after the chosen
// file is told as well.
bool take_chosen(const medium_file& file, std::size_t place)
{
    if (chosen_for_good)
        return true;
    chosen_for_good = chosen_name == nullptr ? is_gens_source_file(file) : input_medium->is_called(file, chosen_name);
    if (chosen_for_good || place == wanted_place) {
        chosen = file;
        chosen_place = place;
    }
    return true;
}

// A walk that found no file but damage tells the damage alone.
void fail_on_damage_alone()
{
    if (files.count == 0 && files.fault.found())
        fail_at(input_path, "%s\n", files.fault.text);
}

[[noreturn]] void fail_no_source()
{
    std::fprintf(stderr, "%s: %s: no GENS source file on the %s; choose one of these: srcunpack %s NAME, or #N\n",
                 progname, shown_typed(input_path), input_medium->noun, shown_typed(input_path));
    list_output = stderr;
    walk_files(list_each);
    if (files.fault.found())
        std::fprintf(stderr, "%s: %s: %s\n", progname, shown_typed(input_path), files.fault.text);
    end_run(1);
}

// A medium whose row chooses its default out of all its files keeps them all.
void choose_by_default(const medium& m)
{
    walk_files(nullptr);
    check_files_found();
    if (const medium_file* file = m.choose_default(files); file != nullptr) {
        chosen = *file;
        chosen_place = static_cast<std::size_t>(file - files.files) + 1;
    }
}

const medium_file* choose_file()
{
    wanted_place = chosen_name != nullptr ? place_of(chosen_name) : 0;
    if (chosen_name == nullptr && input_medium->choose_default != nullptr)
        choose_by_default(*input_medium);
    else
        walk_files(take_chosen);
    check_files_found();
    if (chosen_place != 0)
        return &chosen;
    fail_on_damage_alone();
    if (chosen_name == nullptr)
        fail_no_source();
    if (files.fault.found())
        std::fprintf(stderr, "%s: %s: %s\n", progname, shown_typed(input_path), files.fault.text);
    std::fprintf(stderr, "%s: %s: no file called %s on the %s; srcunpack -l %s lists its files\n", progname,
                 shown_typed(input_path), shown_typed(chosen_name), input_medium->noun, shown_typed(input_path));
    tell_option_after_file(chosen_name);
    end_run(1);
}

bool list_each(const medium_file& file, std::size_t place)
{
    input_medium->list_file(list_output, place, file);
    return true;
}

// #N: the file at place N, from 1; 0 when the name is no place.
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
    return place;
}

void fail_recording()
{
    fail_at(input_path, "a recording of the tape's signal, not its bytes: turn it into a tape image first, "
         "for instance with audio2tape\n");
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

const medium& recognised_medium() { return *input_medium; }

// One walk of the medium read whole, each file handed to take in turn.
void walk_files(file_taker take)
{
    read_image();
    release_medium_files(files);
    files.take = take;
    input_medium->read_files({image, image_size}, files);
}

bool file_read_whole(std::span<const std::uint8_t>& bytes)
{
    bytes = {image, image_size};
    return image != nullptr;
}

// A walk that found no file, and no damage to tell why: a medium of recordings
// alone, or one with nothing on it.
void check_files_found()
{
    if (files.count > 0 || files.fault.found())
        return;
    if (files.signal_blocks > 0)
        fail_recording();
    if (input_medium->none_found != nullptr)
        fail(input_medium->none_found, progname, shown_typed(input_path));
    fail_at(input_path, "holds no files\n");
}


}  // namespace srcunpack
