// Several media in one run: -l of more than one, -t and -x. Each medium is a
// run of its own, ended by its own failure, after which the next goes on.
#include "srcunpack.h"

#include "device_names.h"
#include "fail.h"
#include "shown_bytes.h"
#include "system.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string_view>

namespace srcunpack {

const char* text_output_name;  // null: standard output

namespace {

// -x: the names given in this run, so that no two files get one, case aside,
// each with the number its next namesake tries first. A hash table, at most
// half full, looked up by the name in upper case: a name costs the same
// however many came before it.
struct given_name {
    char name[64];  // empty: a free slot
    unsigned next_number;
};
given_name* names_given;  // malloc'd, names_capacity slots, a power of 2
std::size_t names_count;
std::size_t names_capacity;
std::size_t sources_found;  // on the medium under way
bool any_file_failed;

// The file under way and where it goes.
const medium_file* extracted;
std::size_t extracted_place;
char output_path[4200];
std::FILE* new_output;  // while it is written

void list_one();
void table_one();
void extract_one();
[[noreturn]] void end_medium();

}  // namespace

int run_on_each_medium()
{
    int status = 0;
    for (int i = 0; i < media_count; ++i) {
        input_path = media_paths[i];
        if (form == run_form::LIST && media_count > 1)
            std::fprintf(text_output, "%s==> %s <==\n", i > 0 ? "\n" : "", shown_typed(input_path));
        any_file_failed = false;
        const int ended = run_ending_here(form == run_form::LIST ? list_one : form == run_form::TABLE ? table_one : extract_one);
        if (ended != 0 || any_file_failed)
            status = 1;
        if (input_file != nullptr)
            close_input();
        reset_medium();
        check_text_output();
        std::fflush(text_output);  // each medium's list before the next one's messages
    }
    std::free(names_given);
    names_given = nullptr;
    names_count = names_capacity = 0;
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
shown_name name_of(const medium_file& file)
{
    shown_name name = recognised_medium().show_file_name(file);
    for (std::size_t end = std::strlen(name.text); end > 0 && name.text[end - 1] == ' '; --end)
        name.text[end - 1] = '\0';
    return name;
}

// MEDIUM  place  kind  name  start  length  mark, one file a line.
bool table_each(const medium_file& file, std::size_t place)
{
    std::FILE* const out = text_output;
    print_shown(out, input_path);
    std::fprintf(out, "\t%zu\t", place);
    print_shown(out, file.type);
    std::fprintf(out, "\t%s\t", name_of(file).text);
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
void write_medium_stem(char* out, std::size_t room)
{
    std::string_view stem = input_path;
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
given_name& slot_of(std::string_view name)
{
    std::size_t at = hash_of(name) & (names_capacity - 1);
    while (names_given[at].name[0] != '\0' && !same_name(names_given[at].name, name))
        at = (at + 1) & (names_capacity - 1);
    return names_given[at];
}

given_name* find_given(std::string_view name)
{
    if (names_count == 0)
        return nullptr;
    given_name& slot = slot_of(name);
    return slot.name[0] != '\0' ? &slot : nullptr;
}

void keep_given(const char* name)
{
    if (2 * (names_count + 1) > names_capacity) {
        const std::size_t capacity = names_capacity == 0 ? 64 : 2 * names_capacity;
        auto* const grown = static_cast<given_name*>(std::calloc(capacity, sizeof *names_given));
        if (grown == nullptr)
            fail_at(input_path, "no memory for the names of its files\n");
        given_name* const old = names_given;
        const std::size_t old_capacity = names_capacity;
        names_given = grown;
        names_capacity = capacity;
        for (std::size_t i = 0; i < old_capacity; ++i)
            if (old[i].name[0] != '\0')
                slot_of(old[i].name) = old[i];
        std::free(old);
    }
    given_name& given = slot_of(name);
    std::strcpy(given.name, name);
    given.next_number = 2;
    ++names_count;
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
void choose_output_name(const medium_file& file, std::size_t place)
{
    char stem[48];
    const shown_name own = name_of(file);
    char medium_stem[32];
    write_medium_stem(medium_stem, sizeof medium_stem);
    // a name that says only where the file lies is the medium's as well
    const int length = recognised_medium().names_by_place ? std::snprintf(stem, sizeof stem, "%s-%s", medium_stem, own.text)
                                                          : std::snprintf(stem, sizeof stem, "%s", own.text);
    if (length < 0 || static_cast<std::size_t>(length) >= sizeof stem || !is_safe_name(stem))
        std::snprintf(stem, sizeof stem, "%s-%zu", medium_stem, place);
    char name[sizeof names_given->name];
    std::snprintf(name, sizeof name, "%s.asm", stem);
    if (given_name* const first = find_given(name)) {
        unsigned n = first->next_number;
        do
            std::snprintf(name, sizeof name, "%s-%u.asm", stem, n++);
        while (find_given(name) != nullptr);
        first->next_number = n;
    }
    keep_given(name);
    const std::string_view separator = output_folder != nullptr ? separator_after(output_folder) : std::string_view();
    const int separator_size = static_cast<int>(separator.size());
    const int joined = output_folder != nullptr ? std::snprintf(output_path, sizeof output_path, "%s%.*s%s", output_folder,
                                                                separator_size, separator.data(), name)
                                                : std::snprintf(output_path, sizeof output_path, "%s", name);
    if (joined < 0 || static_cast<std::size_t>(joined) >= sizeof output_path)
        fail("%s: can't write %s%.*s%s: %s\n", progname, shown_typed(output_folder), separator_size, separator.data(), name,
             error_text(ENAMETOOLONG));
}

// The file's text, decoded as srcunpack FILE prints it, into a new file.
void write_extracted()
{
    const medium_file& file = *extracted;
    const shown_name name = recognised_medium().show_file_name(file);
    const char* missing = file.recorded && !file.complete ? "data recorded as signal"
                          : !file.complete                ? "no data block"
                          : file.cut_short                ? "data cut short"
                                                          : nullptr;
    if (missing != nullptr)
        fail_at(input_path, "file #%zu \"%s\": %s: not written\n", extracted_place, name.text,
             missing);
    if (recognised_medium().refuse_file != nullptr)
        if (const medium_fault refused = recognised_medium().refuse_file(file); refused.found())
            fail_at(input_path, "%s\n", refused.text);
    choose_output_name(file, extracted_place);
    new_output = begin_new_file(output_path);
    if (new_output == nullptr)
        fail("%s: can't write %s: %s\n", progname, shown_typed(output_path), error_text(errno));
    text_output = new_output;
    text_output_name = output_path;
    data_length = file.length;
    read_records_from(file.records, file.cut_short);
    for (std::uint64_t consumed = 0; consumed < data_length;) {
        consumed += decode_lines(data_length - consumed);
        check_text_output();
    }
    finish_records();
    text_output = stdout;
    text_output_name = nullptr;
    std::FILE* const finished = new_output;
    new_output = nullptr;
    const new_file_result made = finish_new_file(finished);
    if (made.outcome == new_file_outcome::EXISTS)
        fail("%s: won't overwrite %s: it is there already\n", progname, shown_typed(output_path));
    if (made.outcome == new_file_outcome::FAILED)
        fail("%s: can't write %s: %s\n", progname, shown_typed(output_path), error_text(made.error));
    if (!quiet)
        std::fprintf(stderr, "%s #%zu \"%s\" -> %s\n", shown_typed(input_path), extracted_place, name.text,
                     shown_typed(output_path));
    if (!file.intact) {
        defer_checksum_warning(extracted_place, name.text);
        report_chosen_file();
        end_run(1);
    }
}

// Every GENS source file, and a plain container's one file, each a run of
// its own: one that fails leaves the others to go on.
bool extract_each(const medium_file& file, std::size_t place)
{
    if (!is_gens_source_file(file) && recognised_medium().names_files)
        return true;
    ++sources_found;
    extracted = &file;
    extracted_place = place;
    const int ended = run_ending_here(write_extracted);
    if (new_output != nullptr)
        abandon_new_file(new_output);
    new_output = nullptr;
    text_output = stdout;
    text_output_name = nullptr;
    any_file_failed = any_file_failed || ended != 0;
    return true;
}

void extract_one()
{
    open_input(input_path);
    sources_found = 0;
    list_files(recognise_input(), extract_each);
    if (sources_found == 0) {
        report_chosen_file();
        fail_at(input_path, "holds no GENS source\n");
    }
    end_medium();
}

void list_one()
{
    open_input(input_path);
    list_files(recognise_input());
    end_medium();
}

void table_one()
{
    open_input(input_path);
    list_files(recognise_input(), table_each);
    end_medium();
}

// Its own warnings and the walk's fault end the medium's run.
void end_medium()
{
    close_input();
    end_run(finish_chosen_file());
}

}  // namespace
}  // namespace srcunpack
