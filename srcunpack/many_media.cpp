// Several media in one run: -l of more than one, -t and -x. Each medium is a
// run of its own, ended by its own failure, after which the next goes on.
#include "srcunpack.h"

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
// each with the number its next namesake tries first.
struct given_name {
    char name[64];
    unsigned next_number;
};
given_name* names_given;  // malloc'd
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
            std::fprintf(text_output, "%s==> %s <==\n", i > 0 ? "\n" : "", input_path);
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

// A name Windows takes for a device, with an extension or without: CON,
// PRN, AUX, NUL, COM0-9, LPT0-9, CONIN$, CONOUT$.
bool names_a_device(std::string_view name)
{
    const std::string_view stem = name.substr(0, name.find('.'));
    for (const std::string_view device : {"CON", "PRN", "AUX", "NUL", "CONIN$", "CONOUT$"})
        if (same_name(stem, device))
            return true;
    return stem.size() == 4 && (same_name(stem.substr(0, 3), "COM") || same_name(stem.substr(0, 3), "LPT"))
           && stem[3] >= '0' && stem[3] <= '9';
}

// A file name that is one on every system: no folder, no parent, no option
// or hidden file, none of the bytes Windows refuses in a name, no device of
// Windows, and no dot or blank at its end. A shown name holds only the bytes
// 0x20-0x7E, and a backslash where it shows another.
bool is_safe_name(std::string_view name)
{
    return !name.empty() && name[0] != '-' && name[0] != '.' && name.back() != '.' && name.back() != ' '
           && name.find("..") == std::string_view::npos && name.find_first_of("/\\<>:\"|?*") == std::string_view::npos
           && !names_a_device(name);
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

given_name* find_given(std::string_view name)
{
    for (std::size_t i = 0; i < names_count; ++i)
        if (same_name(names_given[i].name, name))
            return &names_given[i];
    return nullptr;
}

// The name of the file's text: its own, or the medium's and its place, with
// -2, -3 after a name this run gave already, and .asm.
void choose_output_name(const medium_file& file, std::size_t place)
{
    char stem[48];
    const shown_name own = name_of(file);
    if (is_safe_name(own.text) && std::strlen(own.text) < sizeof stem) {
        std::strcpy(stem, own.text);
    } else {
        char medium_stem[32];
        write_medium_stem(medium_stem, sizeof medium_stem);
        std::snprintf(stem, sizeof stem, "%s-%zu", medium_stem, place);
    }
    char name[sizeof names_given->name];
    std::snprintf(name, sizeof name, "%s.asm", stem);
    if (given_name* const first = find_given(name)) {
        unsigned n = first->next_number;
        do
            std::snprintf(name, sizeof name, "%s-%u.asm", stem, n++);
        while (find_given(name) != nullptr);
        first->next_number = n;
    }
    if (names_count == names_capacity) {
        const std::size_t capacity = names_capacity == 0 ? 64 : 2 * names_capacity;
        void* grown = std::realloc(names_given, capacity * sizeof *names_given);
        if (grown == nullptr)
            fail("%s: %s: no memory for the names of its files\n", progname, input_path);
        names_given = static_cast<given_name*>(grown);
        names_capacity = capacity;
    }
    given_name& given = names_given[names_count++];
    std::strcpy(given.name, name);
    given.next_number = 2;
    const int length = output_folder != nullptr ? std::snprintf(output_path, sizeof output_path, "%s/%s", output_folder, name)
                                                : std::snprintf(output_path, sizeof output_path, "%s", name);
    if (length < 0 || static_cast<std::size_t>(length) >= sizeof output_path)
        fail("%s: can't write %s/%s: %s\n", progname, output_folder, name, error_text(ENAMETOOLONG));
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
        fail("%s: %s: file #%zu \"%s\": %s: not written\n", progname, input_path, extracted_place, name.text, missing);
    if (recognised_medium().refuse_file != nullptr)
        if (const medium_fault refused = recognised_medium().refuse_file(file); refused.found())
            fail("%s: %s: %s\n", progname, input_path, refused.text);
    choose_output_name(file, extracted_place);
    new_output = begin_new_file(output_path);
    if (new_output == nullptr)
        fail("%s: can't write %s: %s\n", progname, output_path, error_text(errno));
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
        fail("%s: won't overwrite %s: it is there already\n", progname, output_path);
    if (made.outcome == new_file_outcome::FAILED)
        fail("%s: can't write %s: %s\n", progname, output_path, error_text(made.error));
    std::fprintf(stderr, "%s #%zu \"%s\" -> %s\n", input_path, extracted_place, name.text, output_path);
    if (file.joined_copies)
        note_joined_copies(extracted_place, name.text);
    if (!file.intact || file.damaged_stretches > 0) {
        if (file.damaged_stretches > 0)
            defer_damage_warning(extracted_place, name.text, file.damaged_stretches);
        else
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
        fail("%s: %s: holds no GENS source\n", progname, input_path);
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
