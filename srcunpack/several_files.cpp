// The forms for media that hold several files: a file chosen by its name or
// its place, and the list of what a medium holds, over the table of media.
// The medium is read whole into memory, up to MEDIUM_LIMIT, and its reader
// hands each file on as it finds it, keeping none, so that a tape of many
// tiny blocks costs no more than its bytes: -l prints each file at once, and
// choosing keeps the one chosen. The chosen file's records then go through
// the same decoder as a plain file's.
#include "srcunpack.h"

#include "byte_io.h"
#include "fail.h"
#include "system.h"

#include <algorithm>
#include <cerrno>
#include <cstdarg>
#include <cstdlib>
#include <string_view>

namespace srcunpack {

const char* chosen_name;  // NAME or #N, or null for the form with none
bool listing;             // -l: list the files instead of printing one
run_form form;
char** media_paths;       // the media of -l, -t and -x
int media_count;
const char* output_folder;  // -x's -d DIR, or null: the current folder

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
bool heard_tone;     // a recording's: a steady tone, a pilot of any speed
bool progress_shown;  // a line of it is on the terminal

bool read_image();
void decode_recording();
const medium_file* choose_file();
bool list_each(const medium_file& file, std::size_t place);
std::size_t place_of(std::string_view name);
[[noreturn]] void fail_recording();
[[PRINTF_LIKE(1, 2)]] void defer_message(const char* format, ...);

}  // namespace

// srcunpack FILE, srcunpack FILE NAME, srcunpack -l FILE...; srcunpack -t
// FILE... and srcunpack -x [-d DIR] FILE.... An option is one only when a
// FILE follows it: "srcunpack -l" reads a file called -l.
bool read_arguments(int argc, char* argv[])
{
    reset_medium();
    chosen_name = nullptr;
    listing = false;
    form = run_form::PRINT;
    output_folder = nullptr;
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
// medium known by its structure needs the file read whole to be told. A file
// that cannot be read without moving the stream (a FIFO) is a plain one.
const medium& recognise_input()
{
    const long long got = peek_file_start(input_file, first_bytes, sizeof first_bytes);
    first_size = static_cast<std::size_t>(std::max(got, 0LL));
    const medium* m = got > 0 ? recognise_by_signature({first_bytes, first_size}) : nullptr;
    if (m == nullptr)
        m = recognise_by_first_word(read_first_word());
    if (m == nullptr && got >= 0 && media_known_by_structure() && read_image())
        m = recognise_by_structure({image, image_size});
    input_medium = m != nullptr ? m : &tap_medium();
    return *input_medium;
}

// A plain container's one file is read as it comes, unless it is a medium of
// several files all the same (a TAP that starts with its loader).
bool reads_as_it_comes(const medium& m)
{
    return m.plain != KIND_NONE && chosen_name == nullptr
           && (m.holds_several == nullptr || !m.holds_several({first_bytes, first_size}));
}

void open_chosen_file(const medium& m)
{
    std::fputs(m.word, stderr);
    if (!m.names_files)
        fail("%s: %s: this %s file holds one file, with no name to choose it by\n", progname, input_path, info_of(m.plain).name);
    const medium_file* file = choose_file();
    if (file->recorded && !file->complete)
        fail_recording();
    if (m.refuse_file != nullptr)
        if (const medium_fault refused = m.refuse_file(*file); refused.found())
            fail("%s: %s: %s\n", progname, input_path, refused.text);
    const shown_name name = m.show_file_name(*file);
    if (!is_gens_source_file(*file))
        defer_message("%s: warning: %s: file #%zu \"%s\" is not GENS source (%s)\n", progname, input_path, chosen_place,
                      name.text, file->type);
    if (file->joined_copies)
        note_joined_copies(chosen_place, name.text);
    if (file->damaged_stretches > 0)
        defer_damage_warning(chosen_place, name.text, file->damaged_stretches);
    else if (!file->intact)
        defer_checksum_warning(chosen_place, name.text);
    if (files.warning.found())
        defer_message("%s: warning: %s: %s\n", progname, input_path, files.warning.text);
    if (files.fault.found())
        defer_message("%s: %s: %s\n", progname, input_path, files.fault.text);
    if (!file->complete)
        fail_premature_end();
    data_length = file->length;
    read_records_from(file->records, file->cut_short);
}

void list_files(const medium&, file_taker each)
{
    data_length = 0;
    list_output = text_output;
    walk_files(each != nullptr ? each : list_each);
    check_files_found();
    if (files.warning.found())
        defer_message("%s: warning: %s: %s\n", progname, input_path, files.warning.text);
    if (files.fault.found())
        defer_message("%s: %s: %s\n", progname, input_path, files.fault.text);
}

void defer_checksum_warning(std::size_t place, const char* shown_name)
{
    defer_message("%s: warning: %s: file #%zu \"%s\" fails its checksum: its text may be damaged\n", progname, input_path,
                  place, shown_name);
}

// A recording's file whose text is mended says so once, in place of its checksum's warning.
void defer_damage_warning(std::size_t place, const char* shown_name, unsigned stretches)
{
    defer_message("%s: warning: %s: file #%zu \"%s\": %u stretches damaged in the recording: look for \"; lines\" in the text\n",
                  progname, input_path, place, shown_name, stretches);
}

// A file saved twice that reads whole from its two copies, each damaged
// somewhere: a note, not a warning, as its text is all there.
void note_joined_copies(std::size_t place, const char* shown_name)
{
    std::fprintf(stderr, "%s: %s: file #%zu \"%s\": made whole from its two copies\n", progname, input_path, place, shown_name);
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
    heard_tone = false;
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
// Once only; false for a file too large when a medium of that size may still
// be a plain container, which is read as it comes.
bool read_image()
{
    if (image != nullptr)
        return true;
    if (input_medium != nullptr && input_medium->read_recording != nullptr) {
        decode_recording();
        return true;
    }
    const bool for_recognition = input_medium == nullptr;
    if (std::fseek(input_file, 0, SEEK_END) != 0)
        fail("%s: can't seek in %s: %s\n", progname, input_path, error_text(seek_error(input_file, errno)));
    const long long size = std::ftell(input_file);  // -1 where it cannot tell
    if (size > static_cast<long long>(MEDIUM_LIMIT)) {
        if (for_recognition)
            return false;
        fail_too_large();
    }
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
        fail("%s: can't read %s: %s\n", progname, input_path, error_text(errno));
    return true;
}

// A long recording shows how far its decoding is, on a terminal only, one
// line written over as it goes and cleared at the end.
void show_progress(std::uint32_t done_ms, std::uint32_t total_ms, std::size_t files_found)
{
    static std::uint32_t shown_second = UINT32_MAX;
    if (total_ms <= 60000 || done_ms / 1000 == shown_second)
        return;
    shown_second = done_ms / 1000;
    const unsigned done = shown_second, total = total_ms / 1000;
    std::fprintf(stderr, "\r%u:%02u of %u:%02u, %zu file%s found ", done / 60, done % 60, total / 60, total % 60, files_found,
                 files_found == 1 ? "" : "s");
    std::fflush(stderr);
    progress_shown = true;
}

void clear_progress()
{
    if (!progress_shown)
        return;
    std::fprintf(stderr, "\r%40s\r", "");
    std::fflush(stderr);
    progress_shown = false;
}

// A recording is decoded once, into its blocks, which every walk then reads
// as it reads a tape image.
void decode_recording()
{
    if (std::fseek(input_file, 0, SEEK_SET) != 0)
        fail("%s: can't seek in %s: %s\n", progname, input_path, error_text(seek_error(input_file, errno)));
    decoded_recording r = input_medium->read_recording(input_file, is_terminal(stderr) ? show_progress : nullptr);
    clear_progress();
    if (r.read_error != 0)
        fail("%s: can't read %s: %s\n", progname, input_path, error_text(r.read_error));
    if (r.fault.found())
        fail("%s: %s: %s\n", progname, input_path, r.fault.text);
    image = r.blocks != nullptr ? r.blocks : static_cast<std::uint8_t*>(std::malloc(1));
    if (image == nullptr)
        fail("%s: %s: no memory for the blocks decoded from it\n", progname, input_path);
    image_size = r.size;
    heard_tone = r.heard_tone;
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
        fail("%s: %s: %s\n", progname, input_path, files.fault.text);
}

[[noreturn]] void fail_no_source()
{
    std::fprintf(stderr, "%s: %s: no GENS source file on the %s; choose one of these: srcunpack %s NAME, or #N\n",
                 progname, input_path, input_medium->noun, input_path);
    list_output = stderr;
    walk_files(list_each);
    if (files.fault.found())
        std::fprintf(stderr, "%s: %s: %s\n", progname, input_path, files.fault.text);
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
        std::fprintf(stderr, "%s: %s: %s\n", progname, input_path, files.fault.text);
    fail("%s: %s: no file called %s on the %s; srcunpack -l %s lists its files\n", progname, input_path, chosen_name,
         input_medium->noun, input_path);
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

const medium& recognised_medium() { return *input_medium; }

// One walk of the medium read whole, each file handed to take in turn.
void walk_files(file_taker take)
{
    read_image();
    release_medium_files(files);
    files.take = take;
    input_medium->read_files({image, image_size}, files);
}

// A walk that found no file, and no damage to tell why: a medium of recordings
// alone, or one with nothing on it.
void check_files_found()
{
    if (files.count > 0 || files.fault.found())
        return;
    if (heard_tone)
        fail("%s: %s: no standard-speed block found in the recording (a turbo or custom loader?)\n", progname, input_path);
    if (files.signal_blocks > 0)
        fail_recording();
    if (input_medium->none_found != nullptr)
        fail(input_medium->none_found, progname, input_path);
    fail("%s: %s: holds no files\n", progname, input_path);
}


}  // namespace srcunpack
