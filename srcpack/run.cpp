// The run of srcpack: command line, output file, header, line loop, completion.
#include "srcpack.h"

#include "byte_io.h"
#include "container_options.h"
#include "container_writer.h"
#include "fail.h"
#include "help_and_version.h"
#include "line_encoder.h"
#include "pack_run_state.h"
#include "shown_bytes.h"
#include "system.h"

#include <cerrno>
#include <cstring>

namespace srcpack {

namespace {

char error_buffer[STREAM_BUFFER_SIZE];

// The one run state; a run begins by releasing what the last one left and
// clearing it.
run_state state;

#ifdef _WIN32
constexpr const char* END_OF_TYPED_TEXT = "Ctrl-Z and Enter";
#else
constexpr const char* END_OF_TYPED_TEXT = "Ctrl-D";
#endif

struct conversion {
    std::size_t total;  // length of the record stream
    bool complete;      // false when the container could not take all of the input
    bool warned;        // a warning was given
};

int read_options(run_state& run, int argc, char* argv[]);
bool fits_options(const container_option& container, const run_options& options);
void refuse_standard_stream(const char* path, int fd, const char* stream);
[[noreturn]] void refuse_unknown_type(const run_state& run);
conversion convert_lines(const run_state& run, const kind_info& kind);
void print_progress(const run_state& run, const char* text);
const char* writing_to_unless_printed(const run_state& run);
void write_usage(std::FILE* out);
[[noreturn]] void usage(int argc, char* argv[]);
void tell_misuse(int argc, char* argv[]);
bool is_option_before_container(const char* word);
int later_option(int argc, char* argv[], int container);

}  // namespace

void set_up_process()
{
    guard_standard_descriptors();
    use_binary_standard_streams();
    handle_interruptions();
    ignore_file_size_signal();
    buffer_stream(stderr, error_buffer);
}

int run(int argc, char* argv[])
{
    release_image(state.edit);
    state = {};
    program_name = argc > 0 ? argv[0] : "srcpack";
    if (answer_help_or_version(argc, argv, "srcpack", write_usage))
        return 0;
    const int first = read_options(state, argc, argv);
    const int given = argc - first;
    // -dsk, -trd, -scl IMAGE NAME: the file, into an image of files
    const container_option* const container = given > 0 ? container_option_of(argv[first]) : nullptr;
    const bool into_image = container != nullptr && container->image != nullptr;
    if (given != (into_image ? 3 : 2))
        usage(argc, argv);
    state.path = argv[first + 1];
    state.container = container;

    // The option is checked first, so a mistyped one never truncates the file.
    if (container != nullptr && !fits_options(*container, state.options))
        usage(argc, argv);
    if (container != nullptr) {
        if (const char* why = refuse_path(state.path))
            fail_at(state.path, "%s\n", why);
        refuse_standard_stream(state.path, STANDARD_INPUT, "standard input");
        refuse_standard_stream(state.path, STANDARD_ERROR, "standard error");
        const image_kind* const image = into_image ? container->image
                                        : state.options.append ? container->appends_to
                                                               : nullptr;
        if (image != nullptr) {
            open_image(state.edit, *image, state.path, into_image ? argv[first + 2] : nullptr);
            create_memory_output();
        } else {
            if (container->create != nullptr)
                container->create(state);
            else
                create_output(state.path);
        }
    }
    if (!state.options.quiet)
        std::fprintf(stderr, "\nConverting to file: %s\n", shown_typed(state.path));
    print_progress(state, "Writing to ");
    if (container == nullptr)
        refuse_unknown_type(state);
    if (!container->write_header(state))
        fail("%serror in write header!\n", writing_to_unless_printed(state));
    print_progress(state, container->kind.word);

    const bool typed = is_terminal(STANDARD_INPUT);
    if (typed) {
        std::fprintf(stderr, "%s: reading the text from the terminal: end it with %s\n", program_name, END_OF_TYPED_TEXT);
        std::fflush(stderr);
    }
    const conversion done = convert_lines(state, container->kind);
    // The user who named the source as FILE, then ended the wait as told.
    if (typed && done.total == 0 && output_replaces_a_file()) {
        abandon_output();
        fail_at(state.path, "nothing was typed: left as it was\n");
    }
    // A file is changed only by a run that succeeds; one written in place, as
    // it goes, is complete as it stands.
    const bool failed = !done.complete || (state.options.strict && done.warned);
    const bool edited = state.edit.kind != nullptr;
    if ((edited || output_keeps_file()) && failed) {
        abandon_output();
        if (!done.complete)
            fail_at(state.path, "left as it was: the source does not fit one %s file\n",
                    edited ? file_name_of(*state.edit.kind) : container->kind.name);
        fail_at(state.path, "left as it was: -e makes the warning an error\n");
    }
    container->finish(state, done.total);
    const std::span<const std::uint8_t> written = output_in_memory();
    close_output();
    if (edited)
        add_to_image(state.edit, written);
    return failed ? 1 : 0;
}

namespace {

// The options before the container's count only where a command line of the
// containers follows them, so that every other line means what it always did
// (srcpack -q file is the unknown option -q). Returns where that line starts.
int read_options(run_state& run, int argc, char* argv[])
{
    run_options seen{};
    int at = 1;
    for (; at < argc; ++at) {
        const char* word = argv[at];
        if (std::strcmp(word, "-n") == 0 && at + 1 < argc)
            seen.tape_name = argv[++at];
        else if (std::strcmp(word, "-q") == 0)
            seen.quiet = true;
        else if (std::strcmp(word, "-c") == 0)
            seen.keep_comments = true;
        else if (std::strcmp(word, "-e") == 0)
            seen.strict = true;
        else if (std::strcmp(word, "-a") == 0)
            seen.append = true;
        else
            break;
    }
    const int left = argc - at;
    const container_option* const container = left > 0 ? container_option_of(argv[at]) : nullptr;
    if (at == 1 || left != (container != nullptr && container->image != nullptr ? 3 : 2))
        return 1;
    run.options = seen;
    return at;
}

bool fits_options(const container_option& container, const run_options& options)
{
    return (options.tape_name == nullptr || container.takes_name) && (!options.append || container.appends_to != nullptr);
}

// Opening FILE for writing would truncate what the stream reads or has written;
// where the system cannot tell, FILE is refused all the same.
void refuse_standard_stream(const char* path, int fd, const char* stream)
{
    const same_file same = is_open_as(path, fd);
    if (same == same_file::YES)
        fail("%s: won't overwrite %s: it is %s\n", program_name, shown_typed(path), stream);
    if (same == same_file::UNKNOWN)
        fail("%s: won't overwrite %s: can't tell whether it is %s: %s\n", program_name, shown_typed(path), stream,
             error_text(errno));
}

// The container options whose row passes the test, as a list: "-p3, -z80 or -xzx".
void write_option_list(std::FILE* out, bool (*listed)(const container_option&))
{
    std::size_t count = 0;
    for (const container_option& row : CONTAINER_OPTIONS)
        count += listed(row) ? 1 : 0;
    std::size_t written = 0;
    for (const container_option& row : CONTAINER_OPTIONS) {
        if (!listed(row))
            continue;
        if (written > 0)
            std::fputs(written + 1 == count ? " or " : ", ", out);
        std::fputs(row.option, out);
        ++written;
    }
}

bool every_option(const container_option&) { return true; }
bool takes_append(const container_option& row) { return row.appends_to != nullptr; }

void refuse_unknown_type(const run_state& run)
{
    std::fprintf(stderr, "%sunknown type, must be one of ", writing_to_unless_printed(run));
    write_option_list(stderr, every_option);
    std::fputc('\n', stderr);
    end_run(1);
}

// Encodes standard input record by record until it ends, the container is
// full, or GENS's line limit is reached.
conversion convert_lines(const run_state& run, const kind_info& kind)
{
    std::FILE* const echo = run.options.quiet ? nullptr : echo_output;
    const bool keep_comments = run.options.keep_comments;
    std::size_t total = 0;
    bool warned = false;
    for (unsigned number = 1;;) {
        const piece p = encode_piece(number, keep_comments);
        if (p.size == 0)
            return {total, true, warned};
        if (total + p.size > kind.max_data_length) {
            std::fprintf(stderr, "\a warning : a %s file can only hold max %zu bytes of source, the rest is not converted\n",
                         kind.name, kind.max_data_length);
            return {total, false, true};
        }
        if (p.statements != 0)
            std::fprintf(stderr, "\a warning : line %u is longer than 79 bytes and is split into %u statements\n", p.line,
                         p.statements);
        if (p.cut)
            std::fprintf(stderr, "\a warning : line %u is longer than 79 bytes and is cut\n", p.line);
        if (p.quoted_semicolon)
            std::fprintf(stderr, "\a warning : line %u: ';' is taken as the start of a comment\n", p.line);
        // a split assembles to the bytes of the line, so -e lets it pass
        warned = warned || p.cut || p.quoted_semicolon;
        total += write_record(p.size, echo);
        if (++number > record::MAX_LINES) {
            std::fputs("\a warning : DEVPAC can only handle max 32767 lines\n", stderr);
            return {total, true, true};
        }
    }
}

void print_progress(const run_state& run, const char* text)
{
    if (!run.options.quiet)
        std::fputs(text, stderr);
}

// "Writing to " where an error message needs the progress line's words that -q kept back, else "".
const char* writing_to_unless_printed(const run_state& run) { return run.options.quiet ? "Writing to " : ""; }

constexpr const char* USAGE_BEFORE_LINES = R"(
srcpack - Ascii file to Devpac assembler source converter.
Cleans Z80 assembler text into GENS source for ZX Spectrum disks and tapes.

Usage: srcpack -[p3|z80|xzx] file

This program takes a ascii file from stdin and convert it to a DEVPAC gens
source file. The result will be written in one of the following formats:

 -p3  Spectrum +3 DOS file
 -z80 Spectrum emulator Z80 v2.01 .TAP file
 -xzx Spectrum emulator XZX tape file

Tape users, watch out! This program won't check for illegal filenames.

Usage: srcpack -dsk image [user:]name[.type]

 -dsk writes the +3 DOS file as file name, in user area user (0 unless given),
of the +3 disk image, which is made, 180K, when it is not there.

Usage: srcpack -[trd|scl] image name[.C]
       srcpack -hobeta file

 -trd and -scl write the records as TR-DOS code file name of the TR-DOS disk
image (made, 80 tracks and 2 sides, when it is not there) or of the .scl
archive; -hobeta writes them as a Hobeta file named after file.

)";

constexpr const char* USAGE_AFTER_LINES = R"(
Options go before the container's option:
 -n name  with -z80, -xzx or -wav: the tape name, in place of file as typed;
          with -hobeta: the file's name, in place of file's own
 -q       no echo and no progress lines; warnings and errors are still shown
 -c       comments are kept, from the ';' to the end of the line
 -e       any warning is an error: exit 1, and the file or image is left as it was
 -a       with -z80: add the source to the tape file, or replace its source of that name
)";

// The usage line of each container option, from its row.
void write_usage(std::FILE* out)
{
    std::fputs(USAGE_BEFORE_LINES, out);
    const char* lead = "Usage:";
    for (const container_option& row : CONTAINER_OPTIONS) {
        std::fprintf(out, "%s srcpack [-q] [-c] [-e]%s%s %s %s\n", lead, row.takes_name ? " [-n name]" : "",
                     row.appends_to != nullptr ? " [-a]" : "", row.option, row.operands);
        lead = "      ";
    }
    std::fputs(USAGE_AFTER_LINES, out);
}

void usage(int argc, char* argv[])
{
    write_usage(stderr);
    tell_misuse(argc, argv);
    end_run(1);
}

bool is_option_before_container(const char* word)
{
    for (const char* option : {"-n", "-q", "-c", "-e", "-a"})
        if (std::strcmp(word, option) == 0)
            return true;
    return false;
}

// After the usage text, what was wrong, where the command line shows it: a
// word taken for an option that is none, an option the container does not
// take, an option after the container's. A command line that is only too
// short or too long says nothing more.
void tell_misuse(int argc, char* argv[])
{
    bool named = false;
    bool appended = false;
    int at = 1;
    for (; at < argc && is_option_before_container(argv[at]); ++at) {
        named = named || std::strcmp(argv[at], "-n") == 0;
        appended = appended || std::strcmp(argv[at], "-a") == 0;
        if (std::strcmp(argv[at], "-n") == 0)
            ++at;  // its name
    }
    if (at >= argc)
        return;
    const char* const word = argv[at];
    const container_option* const container = container_option_of(word);
    const bool too_long = container != nullptr && argc - at - 1 > (container->image != nullptr ? 2 : 1);
    const int misplaced = too_long ? later_option(argc, argv, at) : 0;
    if (std::strcmp(word, "--help") == 0 || std::strcmp(word, "--version") == 0) {
        std::fprintf(stderr, "%s: %s goes alone\n", program_name, word);
    } else if (container == nullptr && word[0] == '-') {
        std::fprintf(stderr, "%s: %s is no option: --help lists them\n", program_name, shown_typed(word));
    } else if (container != nullptr && named && !container->takes_name) {
        std::fprintf(stderr, "%s: -n does not go with %s\n", program_name, word);
    } else if (container != nullptr && appended && container->appends_to == nullptr) {
        std::fprintf(stderr, "%s: -a goes only with ", program_name);
        write_option_list(stderr, takes_append);
        std::fputc('\n', stderr);
    } else if (misplaced != 0) {
        std::fprintf(stderr, "%s: %s must come before the container option\n", program_name, argv[misplaced]);
    }
}

// Where an option that goes before the container's comes after the one at container, or 0.
int later_option(int argc, char* argv[], int container)
{
    for (int at = container + 1; at < argc; ++at)
        if (is_option_before_container(argv[at]))
            return at;
    return 0;
}

}  // namespace
}  // namespace srcpack
