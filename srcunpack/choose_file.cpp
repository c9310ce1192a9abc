// One medium printed: a plain container's record stream as it comes, or a
// file chosen by its name or its place; and the list of what a medium holds.
// -l prints each file as the walk finds it, and choosing keeps the one
// chosen. The chosen file's records then go through the same decoder as a
// plain file's. Warnings wait until the text is printed.
#include "choose_file.h"

#include "container_reader.h"
#include "medium_input.h"
#include "unpack_run.h"

#include "containers.h"
#include "fail.h"
#include "shown_bytes.h"
#include "tape_reader.h"

#include <algorithm>
#include <cstdarg>
#include <cstring>
#include <string_view>

namespace srcunpack {

namespace {

void check_files_found(run_state& run);
bool holds_several_files_before_source(run_state& run, const medium& m);
void defer_not_source(run_state& run, std::size_t place, const medium_file& file);
const medium_file& choose_file(run_state& run, const medium& m);
std::size_t place_of(std::string_view name);
[[PRINTF_LIKE(2, 3)]] void defer_message(run_state& run, const char* format, ...);
void defer_walk_faults(run_state& run);

// A plain container's one file is read as it comes, unless it is a medium of
// several files all the same: a TAP that starts with its loader, or one whose
// first file is no GENS source, with more after it.
bool reads_as_it_comes(run_state& run, const medium& m)
{
    return m.plain != KIND_NONE && run.line.chosen_name == nullptr
           && (m.holds_several == nullptr || !m.holds_several({run.input.first_bytes, run.input.first_size}))
           && (!m.stream.tap_blocks || !holds_several_files_before_source(run, m));
}

void open_chosen_file(run_state& run, const medium& m)
{
    const char* const path = run.input.path;
    print_progress(run, m.word);
    if (!m.names_files) {
        std::fprintf(stderr, "%s: %s: this %s file holds one file, with no name to choose it by\n", program_name,
                     shown_typed(path), info_of(m.plain).name);
        tell_option_after_file(run.line.chosen_name);
        end_run(1);
    }
    const medium_file& file = choose_file(run, m);
    const std::size_t place = run.input.chosen_place;
    if (file.recorded && !file.complete)
        fail_recording(run);
    if (m.refuse_file != nullptr)
        if (const medium_fault refused = m.refuse_file(file); refused.found())
            fail_at(path, "%s\n", refused.text);
    if (!is_gens_source_file(file))
        defer_not_source(run, place, file);
    tell_note(run, m, place, file, m.show_file_name(file).text);
    defer_damage_warning(run, m, place, file, m.show_file_name(file).text);
    defer_walk_faults(run);
    if (!file.complete)
        fail_premature_end(run);
    data_length = file.length;
    read_records_from(run, file.records, file.cut_short);
}

}  // namespace

void print_medium(run_state& run, const medium& m)
{
    print_progress(run, "Reading file from ");
    if (reads_as_it_comes(run, m)) {
        print_progress(run, m.word);
        open_stream(run, m.stream);
    } else {
        open_chosen_file(run, m);
    }
    print_progress(run, "\n");
    std::fflush(stderr);  // the progress shows before the text, also on a terminal
    print_records(run);
}

void list_files(run_state& run, const medium& m, run_taker each)
{
    run.input.list_output = text_output;
    walk_files(run, m, each);
    check_files_found(run);
    defer_walk_faults(run);
}

bool list_each(run_state& run, const medium_file& file, std::size_t place)
{
    run.input.recognised->list_file(run.input.list_output, place, file);
    return true;
}

void defer_checksum_warning(run_state& run, std::size_t place, const char* shown_name)
{
    defer_message(run, "%s: warning: %s: file #%zu \"%s\" fails its checksum: its text may be damaged\n", program_name,
                  shown_typed(run.input.path), place, shown_name);
}

// A note on the file, at once: it fails nothing, as the file's text is all there.
void tell_note(const run_state& run, const medium& m, std::size_t place, const medium_file& file, const char* shown_name)
{
    if (m.note_of != nullptr)
        if (const medium_fault note = m.note_of(file); note.found())
            std::fprintf(stderr, "%s: %s: file #%zu \"%s\": %s\n", program_name, shown_typed(run.input.path), place,
                         shown_name, note.text);
}

// A file whose data the reader mended (a recording's) says so once, in place
// of its checksum's warning.
bool defer_damage_warning(run_state& run, const medium& m, std::size_t place, const medium_file& file,
                          const char* shown_name)
{
    if (m.damage_of != nullptr)
        if (const medium_fault mended = m.damage_of(file); mended.found()) {
            defer_message(run, "%s: warning: %s: file #%zu \"%s\": %s\n", program_name, shown_typed(run.input.path), place,
                          shown_name, mended.text);
            return true;
        }
    if (file.intact)
        return false;
    defer_checksum_warning(run, place, shown_name);
    return true;
}

// The warnings and the walk's fault come after the text; any of them fails the run.
int finish_chosen_file(run_state& run)
{
    if (run.input.deferred_size == 0)
        return 0;
    report_deferred(run);
    return 1;
}

void report_deferred(run_state& run)
{
    std::fputs(run.input.deferred, stderr);
    run.input.deferred_size = 0;
    run.input.deferred[0] = '\0';
}

namespace {

bool take_first_two(run_state& run, const medium_file& file, std::size_t place)
{
    if (place == 1)
        run.input.first_file = file;
    run.input.files_taken = place;
    return place < 2;
}

// A TAP whose first file has a header but is GENS source neither by it nor
// by what it holds (a block of machine code before the source) is a tape of
// several files when more follow. Alone, a Bytes file that is no GENS source
// is read as it comes all the same, and told after its text, as a chosen one
// is. A TAP whose first block is no header (its flag is not checked) and one
// too large to be read whole are read as they come.
bool holds_several_files_before_source(run_state& run, const medium& m)
{
    medium_state& input = run.input;
    if (input.image == nullptr)
        return false;
    input.files_taken = 0;
    walk_files(run, m, take_first_two);
    release_medium_files(input.files);
    const medium_file& first = input.first_file;
    if (input.files_taken == 0 || first.name_size == 0 || is_gens_source_file(first))
        return false;
    if (input.files_taken > 1)
        return true;
    if (std::strcmp(first.type, tape_type_word(tape::CODE_FILE)) == 0)
        defer_not_source(run, 1, first);
    return false;
}

void defer_not_source(run_state& run, std::size_t place, const medium_file& file)
{
    defer_message(run, "%s: warning: %s: file #%zu \"%s\" is not GENS source (%s)\n", program_name,
                  shown_typed(run.input.path), place, run.input.recognised->show_file_name(file).text, file.type);
}

// The medium's own warning and the walk's fault, told after the text.
void defer_walk_faults(run_state& run)
{
    const medium_files& files = run.input.files;
    if (files.warning.found())
        defer_message(run, "%s: warning: %s: %s\n", program_name, shown_typed(run.input.path), files.warning.text);
    if (files.fault.found())
        defer_message(run, "%s: %s: %s\n", program_name, shown_typed(run.input.path), files.fault.text);
}

// The first GENS source file, or the first called NAME; else the one at the
// place #N names, which a file called NAME after it still takes the place of.
// The walk goes on to the end all the same, so that damage after the chosen
// file is told as well.
bool take_chosen(run_state& run, const medium_file& file, std::size_t place)
{
    medium_state& input = run.input;
    if (input.chosen_for_good)
        return true;
    const char* const name = run.line.chosen_name;
    input.chosen_for_good = name == nullptr ? is_gens_source_file(file) : input.recognised->is_called(file, name);
    if (input.chosen_for_good || place == input.wanted_place) {
        input.chosen = file;
        input.chosen_place = place;
    }
    return true;
}

// A walk that found no file but damage tells the damage alone.
void fail_on_damage_alone(const run_state& run)
{
    if (run.input.files.count == 0 && run.input.files.fault.found())
        fail_at(run.input.path, "%s\n", run.input.files.fault.text);
}

[[noreturn]] void fail_no_source(run_state& run, const medium& m)
{
    const char* const path = run.input.path;
    std::fprintf(stderr, "%s: %s: no GENS source file on the %s; choose one of these: srcunpack %s NAME, or #N\n",
                 program_name, shown_typed(path), m.noun, shown_typed(path));
    run.input.list_output = stderr;
    walk_files(run, m, list_each);
    if (run.input.files.fault.found())
        std::fprintf(stderr, "%s: %s: %s\n", program_name, shown_typed(path), run.input.files.fault.text);
    end_run(1);
}

// A medium whose row chooses its default out of all its files keeps them all.
void choose_by_default(run_state& run, const medium& m)
{
    medium_state& input = run.input;
    walk_files(run, m, nullptr);
    check_files_found(run);
    if (const medium_file* file = m.choose_default(input.files); file != nullptr) {
        input.chosen = *file;
        input.chosen_place = static_cast<std::size_t>(file - input.files.files) + 1;
    }
}

const medium_file& choose_file(run_state& run, const medium& m)
{
    const char* const name = run.line.chosen_name;
    const char* const path = run.input.path;
    run.input.wanted_place = name != nullptr ? place_of(name) : 0;
    if (name == nullptr && m.choose_default != nullptr)
        choose_by_default(run, m);
    else
        walk_files(run, m, take_chosen);
    check_files_found(run);
    if (run.input.chosen_place != 0)
        return run.input.chosen;
    fail_on_damage_alone(run);
    if (name == nullptr)
        fail_no_source(run, m);
    if (run.input.files.fault.found())
        std::fprintf(stderr, "%s: %s: %s\n", program_name, shown_typed(path), run.input.files.fault.text);
    std::fprintf(stderr, "%s: %s: no file called %s on the %s; srcunpack -l %s lists its files\n", program_name,
                 shown_typed(path), shown_typed(name), m.noun, shown_typed(path));
    tell_option_after_file(name);
    end_run(1);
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

void defer_message(run_state& run, const char* format, ...)
{
    medium_state& input = run.input;
    std::va_list args;
    va_start(args, format);
    const int n = std::vsnprintf(input.deferred + input.deferred_size, sizeof input.deferred - input.deferred_size,
                                 format, args);
    va_end(args);
    if (n > 0)
        input.deferred_size = std::min(sizeof input.deferred - 1, input.deferred_size + static_cast<std::size_t>(n));
}

// A walk that found no file, and no damage to tell why: a medium of recordings
// alone, or one with nothing on it.
void check_files_found(run_state& run)
{
    const medium_files& files = run.input.files;
    if (files.count > 0 || files.fault.found())
        return;
    if (run.input.heard_tone)
        fail_at(run.input.path, "no standard-speed block found in the recording (a turbo or custom loader?)\n");
    if (files.signal_blocks > 0)
        fail_recording(run);
    if (run.input.recognised->none_found != nullptr)
        fail_at(run.input.path, "%s\n", run.input.recognised->none_found);
    fail_at(run.input.path, "holds no files\n");
}

}  // namespace
}  // namespace srcunpack
