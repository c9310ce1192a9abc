// Several media in one run: -l of more than one, -t and -x. Each medium is a
// run of its own, ended by its own failure, after which the next goes on.
#include "each_medium.h"

#include "choose_file.h"
#include "container_reader.h"
#include "medium_input.h"
#include "unpack_run.h"

#include "device_names.h"
#include "fail.h"
#include "shown_bytes.h"
#include "system.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string_view>

namespace srcunpack {

namespace {

// Each a medium's run, given the run state as run_ending_here's context.
void list_one(void* context);
void table_one(void* context);
void extract_one(void* context);
[[noreturn]] void end_medium(run_state& run);

}  // namespace

int run_on_each_medium(run_state& run)
{
    const command_line& line = run.line;
    extraction& x = run.x;
    int status = 0;
    for (int i = 0; i < line.media_count; ++i) {
        release_medium(run.input);
        run.input = {};
        run.input.path = line.media_paths[i];
        if (line.form == run_form::LIST && line.media_count > 1)
            std::fprintf(text_output, "%s==> %s <==\n", i > 0 ? "\n" : "", shown_typed(run.input.path));
        x.any_file_failed = false;
        const int ended = run_ending_here(line.form == run_form::LIST    ? list_one
                                          : line.form == run_form::TABLE ? table_one
                                                                         : extract_one,
                                          &run);
        if (ended != 0 || x.any_file_failed)
            status = 1;
        close_input();
        check_text_output(run);
        std::fflush(text_output);  // each medium's list before the next one's messages
    }
    release_medium(run.input);
    std::free(x.names_given);
    x.names_given = nullptr;
    x.names_count = x.names_capacity = 0;
    close_text_output();
    return status;
}

namespace {

// Bytes of any length through the filter of untrusted bytes.
void print_shown(std::FILE* out, std::string_view bytes)
{
    char shown[shown_size(64)];
    for (std::size_t at = 0; at < bytes.size(); at += 64) {
        const std::string_view part = bytes.substr(at, 64);
        show_bytes({reinterpret_cast<const std::uint8_t*>(part.data()), part.size()}, shown);
        std::fputs(shown, out);
    }
}

// The name a medium gives its file, as shown, without the spaces that pad it.
shown_name name_of(const run_state& run, const medium_file& file)
{
    shown_name name = run.input.recognised->show_file_name(file);
    for (std::size_t end = std::strlen(name.text); end > 0 && name.text[end - 1] == ' '; --end)
        name.text[end - 1] = '\0';
    return name;
}

// MEDIUM  place  kind  name  start  length  mark, one file a line.
bool table_each(run_state& run, const medium_file& file, std::size_t place)
{
    std::FILE* const out = text_output;
    print_shown(out, run.input.path);
    std::fprintf(out, "\t%zu\t", place);
    print_shown(out, file.type);
    std::fprintf(out, "\t%s\t", name_of(run, file).text);
    if (file.has_start)
        std::fprintf(out, "%u", static_cast<unsigned>(file.start));
    std::fprintf(out, "\t%u\t%s\n", static_cast<unsigned>(file.length),
                 file.gens_source ? "GENS source" : holds_gens_source(file) ? "GENS source by content" : "");
    return true;
}

// Upper case of a byte of ASCII.
char upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

bool same_name(std::string_view a, std::string_view b)
{
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (upper(a[i]) != upper(b[i]))
            return false;
    return true;
}

// A file name that is one on every system: no folder, no parent, no option
// or hidden file, none of the bytes Windows refuses in a name, no device of
// Windows, and no dot or blank at its end. A shown name holds only the bytes
// 0x20-0x7E, and a backslash where it shows another.
bool is_safe_name(std::string_view name)
{
    return !name.empty() && name[0] != '-' && name[0] != '.' && name.back() != '.' && name.back() != ' '
           && name.find("..") == std::string_view::npos && name.find_first_of("/\\<>:\"|?*") == std::string_view::npos
           && !names_windows_device(name);
}

// The medium's own file name, without its folder and its last extension, each
// byte that may not stand in a name made '_': the name of its files that have none.
void write_medium_stem(const run_state& run, char* out, std::size_t room)
{
    std::string_view stem = run.input.path;
    if (const std::size_t slash = stem.find_last_of("/\\"); slash != std::string_view::npos)
        stem.remove_prefix(slash + 1);
    if (const std::size_t dot = stem.rfind('.'); dot != std::string_view::npos && dot > 0)
        stem = stem.substr(0, dot);
    std::size_t n = 0;
    for (const char c : stem.substr(0, room - 1)) {
        const bool fits = c > 0x20 && c < 0x7F && std::string_view("/\\<>:\"|?*").find(c) == std::string_view::npos;
        out[n] = fits && !(n == 0 && (c == '-' || c == '.')) ? c : '_';
        ++n;
    }
    if (n == 0)
        n = static_cast<std::size_t>(std::snprintf(out, room, "medium"));
    out[n] = '\0';
}

std::size_t hash_of(std::string_view name)
{
    std::size_t hash = 2166136261u;  // FNV-1a
    for (const char c : name)
        hash = (hash ^ static_cast<unsigned char>(upper(c))) * 16777619u;
    return hash;
}

// The name's slot, or the free one where it would go.
given_name& slot_of(extraction& x, std::string_view name)
{
    std::size_t at = hash_of(name) & (x.names_capacity - 1);
    while (x.names_given[at].name[0] != '\0' && !same_name(x.names_given[at].name, name))
        at = (at + 1) & (x.names_capacity - 1);
    return x.names_given[at];
}

given_name* find_given(extraction& x, std::string_view name)
{
    if (x.names_count == 0)
        return nullptr;
    given_name& slot = slot_of(x, name);
    return slot.name[0] != '\0' ? &slot : nullptr;
}

void keep_given(run_state& run, const char* name)
{
    extraction& x = run.x;
    if (2 * (x.names_count + 1) > x.names_capacity) {
        const std::size_t capacity = x.names_capacity == 0 ? 64 : 2 * x.names_capacity;
        auto* const grown = static_cast<given_name*>(std::calloc(capacity, sizeof *x.names_given));
        if (grown == nullptr)
            fail_at(run.input.path, "no memory for the names of its files\n");
        given_name* const old = x.names_given;
        const std::size_t old_capacity = x.names_capacity;
        x.names_given = grown;
        x.names_capacity = capacity;
        for (std::size_t i = 0; i < old_capacity; ++i)
            if (old[i].name[0] != '\0')
                slot_of(x, old[i].name) = old[i];
        std::free(old);
    }
    given_name& given = slot_of(x, name);
    std::strcpy(given.name, name);
    given.next_number = 2;
    ++x.names_count;
}

#ifdef _WIN32
constexpr std::string_view SEPARATORS = "\\/";  // the first one is put between folder and name
#else
constexpr std::string_view SEPARATORS = "/";
#endif

// What goes between the folder and a name in it: the system's separator, or
// nothing after one already there or after a bare drive (Z: is Z:'s current folder).
std::string_view separator_after(std::string_view folder)
{
    if (folder.empty() || SEPARATORS.find(folder.back()) != std::string_view::npos)
        return {};
#ifdef _WIN32
    if (folder.size() == 2 && folder[1] == ':')
        return {};
#endif
    return SEPARATORS.substr(0, 1);
}

// The name of the file's text: its own, or the medium's and its place, with
// -2, -3 after a name this run gave already, and .asm.
void choose_output_name(run_state& run, const medium_file& file, std::size_t place)
{
    extraction& x = run.x;
    const char* const output_folder = run.line.output_folder;
    char stem[48];
    const shown_name own = name_of(run, file);
    char medium_stem[32];
    write_medium_stem(run, medium_stem, sizeof medium_stem);
    // a name that says only where the file lies is the medium's as well
    const int length = run.input.recognised->names_by_place ? std::snprintf(stem, sizeof stem, "%s-%s", medium_stem, own.text)
                                                          : std::snprintf(stem, sizeof stem, "%s", own.text);
    if (length < 0 || static_cast<std::size_t>(length) >= sizeof stem || !is_safe_name(stem))
        std::snprintf(stem, sizeof stem, "%s-%zu", medium_stem, place);
    char name[sizeof x.names_given->name];
    std::snprintf(name, sizeof name, "%s.asm", stem);
    if (given_name* const first = find_given(x, name)) {
        unsigned n = first->next_number;
        do
            std::snprintf(name, sizeof name, "%s-%u.asm", stem, n++);
        while (find_given(x, name) != nullptr);
        first->next_number = n;
    }
    keep_given(run, name);
    const std::string_view separator = output_folder != nullptr ? separator_after(output_folder) : std::string_view();
    const int separator_size = static_cast<int>(separator.size());
    const int joined = output_folder != nullptr ? std::snprintf(x.output_path, sizeof x.output_path, "%s%.*s%s", output_folder,
                                                                separator_size, separator.data(), name)
                                                : std::snprintf(x.output_path, sizeof x.output_path, "%s", name);
    if (joined < 0 || static_cast<std::size_t>(joined) >= sizeof x.output_path)
        fail("%s: can't write %s%.*s%s: %s\n", program_name, shown_typed(output_folder), separator_size, separator.data(), name,
             error_text(ENAMETOOLONG));
}

// The file's text, decoded as srcunpack FILE prints it, into a new file.
void write_extracted(void* context)
{
    run_state& run = *static_cast<run_state*>(context);
    extraction& x = run.x;
    const char* const path = run.input.path;
    const medium& m = *run.input.recognised;
    const medium_file& file = *x.file;
    const shown_name name = m.show_file_name(file);
    const char* missing = file.recorded && !file.complete ? "data recorded as signal"
                          : !file.complete                ? "no data block"
                          : file.cut_short                ? "data cut short"
                                                          : nullptr;
    if (missing != nullptr)
        fail_at(path, "file #%zu \"%s\": %s: not written\n", x.place, name.text, missing);
    if (m.refuse_file != nullptr)
        if (const medium_fault refused = m.refuse_file(file); refused.found())
            fail_at(path, "%s\n", refused.text);
    choose_output_name(run, file, x.place);
    x.new_output = begin_new_file(x.output_path);
    if (x.new_output == nullptr)
        fail("%s: can't write %s: %s\n", program_name, shown_typed(x.output_path), error_text(errno));
    text_output = x.new_output;
    x.output_name = x.output_path;
    data_length = file.length;
    read_records_from(run, file.records, file.cut_short);
    print_records(run);
    text_output = stdout;
    x.output_name = nullptr;
    std::FILE* const finished = x.new_output;
    x.new_output = nullptr;
    const new_file_result made = finish_new_file(finished);
    if (made.outcome == new_file_outcome::EXISTS)
        fail("%s: won't overwrite %s: it is there already\n", program_name, shown_typed(x.output_path));
    if (made.outcome == new_file_outcome::FAILED)
        fail("%s: can't write %s: %s\n", program_name, shown_typed(x.output_path), error_text(made.error));
    if (!run.line.quiet)
        std::fprintf(stderr, "%s #%zu \"%s\" -> %s\n", shown_typed(path), x.place, name.text, shown_typed(x.output_path));
    tell_note(run, m, x.place, file, name.text);
    if (defer_damage_warning(run, m, x.place, file, name.text)) {
        report_deferred(run);
        end_run(1);
    }
}

// Every GENS source file, and a plain container's one file, each a run of
// its own: one that fails leaves the others to go on.
bool extract_each(run_state& run, const medium_file& file, std::size_t place)
{
    extraction& x = run.x;
    if (!is_gens_source_file(file) && run.input.recognised->names_files)
        return true;
    ++x.sources_found;
    x.file = &file;
    x.place = place;
    const int ended = run_ending_here(write_extracted, &run);
    if (x.new_output != nullptr)
        abandon_new_file(x.new_output);
    x.new_output = nullptr;
    text_output = stdout;
    x.output_name = nullptr;
    x.any_file_failed = x.any_file_failed || ended != 0;
    return true;
}

void extract_one(void* context)
{
    run_state& run = *static_cast<run_state*>(context);
    open_input(run, run.input.path);
    run.x.sources_found = 0;
    list_files(run, recognise_input(run), extract_each);
    if (run.x.sources_found == 0) {
        report_deferred(run);
        fail_at(run.input.path, "holds no GENS source\n");
    }
    end_medium(run);
}

void list_one(void* context)
{
    run_state& run = *static_cast<run_state*>(context);
    open_input(run, run.input.path);
    list_files(run, recognise_input(run), list_each);
    end_medium(run);
}

void table_one(void* context)
{
    run_state& run = *static_cast<run_state*>(context);
    open_input(run, run.input.path);
    list_files(run, recognise_input(run), table_each);
    end_medium(run);
}

// Its own warnings and the walk's fault end the medium's run.
void end_medium(run_state& run)
{
    close_input();
    end_run(finish_chosen_file(run));
}

}  // namespace
}  // namespace srcunpack
