// The run of srcpack: command line, output file, header, line loop, completion.
#include "srcpack.h"

#include "byte_io.h"
#include "disk_output.h"
#include "fail.h"
#include "help_and_version.h"
#include "shown_bytes.h"
#include "system.h"
#include "tape_output.h"
#include "trdos_output.h"
#include "wav_output.h"

#include <cerrno>
#include <cstring>

namespace srcpack {

const char* progname = "srcpack";
const char* output_path = "";
run_options options;

namespace {

char error_buffer[STREAM_BUFFER_SIZE];

#ifdef _WIN32
constexpr const char* END_OF_TYPED_TEXT = "Ctrl-Z and Enter";
#else
constexpr const char* END_OF_TYPED_TEXT = "Ctrl-D";
#endif

// Which of the options before it each container's option takes: -n where its
// header has a name field of its own, -a where a file of its kind is added to
// an existing one. Any other pairing prints the usage text.
struct option_fit {
    const char* option;
    bool takes_name;    // -n NAME
    bool takes_append;  // -a
};
constexpr option_fit OPTION_FITS[] = {
    {"-p3", false, false},
    {"-z80", true, true},
    {"-xzx", true, false},
    {"-dsk", false, false},  // the file's name is given as NAME
    {"-trd", false, false},
    {"-scl", false, false},
    {"-hobeta", true, false},  // NAME in place of FILE's own name
    {"-wav", true, false},
};

// The media srcpack writes a file into, IMAGE NAME: each read before standard
// input, its file made in memory and added to it once the input has ended.
struct image_form {
    const kind_info& info;
    void (*open)(const char* path, const char* name);
    void (*create_output)();
    void (*finish)(std::size_t length);
};
const image_form IMAGE_FORMS[] = {
    {DISK_KIND, open_disk_image, create_disk_output, finish_disk_image},
    {TRD_KIND, open_trd_image, create_trdos_output, finish_trdos_image},
    {SCL_KIND, open_scl_archive, create_trdos_output, finish_trdos_image},
};

struct conversion {
    std::size_t total;  // length of the record stream
    bool complete;      // false when the container could not take all of the input
    bool warned;        // a warning was given
};

int read_options(int argc, char* argv[]);
bool fits_options(const char* option);
const option_fit* fit_of(const char* option);
const image_form* image_form_of(const char* option);
const kind_info* info_of_option(const char* option);
void refuse_standard_stream(int fd, const char* stream);
void write_header(const kind_info& info);
conversion convert_lines(const kind_info& info);
void finish(const kind_info& info, std::size_t total);
void print_progress(const char* text);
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
    if (argc > 0)
        progname = argv[0];
    program_name = progname;
    if (answer_help_or_version(argc, argv, "srcpack", write_usage))
        return 0;
    const int first = read_options(argc, argv);
    const int given = argc - first;
    // -dsk, -trd, -scl IMAGE NAME: the file, into an image of files
    const image_form* image = given > 0 ? image_form_of(argv[first]) : nullptr;
    if (given != (image != nullptr ? 3 : 2))
        usage(argc, argv);
    output_path = argv[first + 1];

    // The option is checked first, so a mistyped one never truncates the file.
    const kind_info* info = image != nullptr ? &image->info : info_of_option(argv[first]);
    if (info != nullptr && !fits_options(argv[first]))
        usage(argc, argv);
    if (info != nullptr) {
        if (const char* why = refuse_path(output_path))
            fail("%s: %s: %s\n", progname, shown_typed(output_path), why);
        refuse_standard_stream(STANDARD_INPUT, "standard input");
        refuse_standard_stream(STANDARD_ERROR, "standard error");
        if (image != nullptr) {
            image->open(output_path, argv[first + 2]);
            image->create_output();
        } else if (options.append) {
            open_tape_image(output_path);
            create_tape_output();
        } else {
            if (info == &HOBETA_KIND)
                name_hobeta_file(output_path, options.tape_name);
            create_output(output_path);
            if (info == &WAV_KIND)
                gather_wav_output();
        }
    }
    if (!options.quiet)
        std::fprintf(stderr, "\nConverting to file: %s\n", shown_typed(output_path));
    print_progress("Writing to ");
    if (info == nullptr)
        fail("%sunknown type, must be one of -p3, -z80, -xzx, -dsk, -trd, -scl, -hobeta or -wav\n", writing_to_unless_printed());
    write_header(*info);
    print_progress(info->word);

    const bool typed = is_terminal(STANDARD_INPUT);
    if (typed) {
        std::fprintf(stderr, "%s: reading the text from the terminal: end it with %s\n", progname, END_OF_TYPED_TEXT);
        std::fflush(stderr);
    }
    const conversion done = convert_lines(*info);
    // The user who named the source as FILE, then ended the wait as told.
    if (typed && done.total == 0 && output_replaces_a_file()) {
        abandon_output();
        fail("%s: %s: nothing was typed: left as it was\n", progname, shown_typed(output_path));
    }
    // A file is changed only by a run that succeeds; one written in place, as
    // it goes, is complete as it stands.
    const bool failed = !done.complete || (options.strict && done.warned);
    const bool kept = image != nullptr || options.append || output_keeps_file();
    if (kept && failed) {
        abandon_output();
        if (!done.complete)
            fail("%s: %s: left as it was: the source does not fit one %s file\n", progname, shown_typed(output_path),
                 options.append ? "TAP" : info->name);
        fail("%s: %s: left as it was: -e makes the warning an error\n", progname, shown_typed(output_path));
    }
    finish(*info, done.total);
    close_output();
    if (image != nullptr)
        image->finish(done.total);
    if (options.append)
        finish_tape_image(done.total);
    return failed ? 1 : 0;
}

const char* writing_to_unless_printed() { return options.quiet ? "Writing to " : ""; }

namespace {

// The options before the container's count only where a command line of the
// containers follows them, so that every other line means what it always did
// (srcpack -q file is the unknown option -q). Returns where that line starts.
int read_options(int argc, char* argv[])
{
    options = {};
    keep_comments = false;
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
    if (at == 1 || left != (left > 0 && image_form_of(argv[at]) != nullptr ? 3 : 2))
        return 1;
    options = seen;
    keep_comments = seen.keep_comments;
    if (seen.quiet)
        echo_output = nullptr;
    return at;
}

bool fits_options(const char* option)
{
    const option_fit* const fit = fit_of(option);
    return fit != nullptr && (options.tape_name == nullptr || fit->takes_name) && (!options.append || fit->takes_append);
}

const option_fit* fit_of(const char* option)
{
    for (const option_fit& fit : OPTION_FITS)
        if (std::strcmp(option, fit.option) == 0)
            return &fit;
    return nullptr;
}

const image_form* image_form_of(const char* option)
{
    for (const image_form& form : IMAGE_FORMS)
        if (std::strcmp(option, form.info.option) == 0)
            return &form;
    return nullptr;
}

const kind_info* info_of_option(const char* option)
{
    for (const kind_info& k : KINDS)
        if (std::strcmp(option, k.option) == 0)
            return &k;
    if (std::strcmp(option, WAV_KIND.option) == 0)
        return &WAV_KIND;
    return std::strcmp(option, HOBETA_KIND.option) == 0 ? &HOBETA_KIND : nullptr;
}

// Opening FILE for writing would truncate what the stream reads or has written;
// where the system cannot tell, FILE is refused all the same.
void refuse_standard_stream(int fd, const char* stream)
{
    const same_file same = is_open_as(output_path, fd);
    if (same == same_file::YES)
        fail("%s: won't overwrite %s: it is %s\n", progname, shown_typed(output_path), stream);
    if (same == same_file::UNKNOWN)
        fail("%s: won't overwrite %s: can't tell whether it is %s: %s\n", progname, shown_typed(output_path), stream,
             error_text(errno));
}

// A TR-DOS file on a disk or in an archive has no header of its own.
void write_header(const kind_info& info)
{
    if (&info == &HOBETA_KIND)
        return write_hobeta_header();
    const char* const tape_name = options.tape_name != nullptr ? options.tape_name : output_path;
    switch (info.kind) {
    case KIND_PLUS3: write_plus3_header(); break;
    case KIND_TAP: write_tap_header(tape_name); break;
    case KIND_XZX: write_xzx_header(tape_name); break;
    case KIND_NONE: break;
    }
}

// Encodes standard input record by record until it ends, the container is
// full, or GENS's line limit is reached.
conversion convert_lines(const kind_info& info)
{
    std::size_t total = 0;
    bool warned = false;
    for (unsigned number = 1;;) {
        const piece p = encode_piece(number);
        if (p.size == 0)
            return {total, true, warned};
        if (total + p.size > info.max_data_length) {
            std::fprintf(stderr, "\a warning : a %s file can only hold max %zu bytes of source, the rest is not converted\n",
                         info.name, info.max_data_length);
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
        total += write_record(p.size);
        if (++number > record::MAX_LINES) {
            std::fputs("\a warning : DEVPAC can only handle max 32767 lines\n", stderr);
            return {total, true, true};
        }
    }
}

void finish(const kind_info& info, std::size_t total)
{
    if (&info == &HOBETA_KIND)
        return finish_hobeta(total);
    switch (info.kind) {
    case KIND_PLUS3: finish_plus3(total); break;
    case KIND_TAP: finish_tap(total); break;
    case KIND_XZX: finish_xzx(total); break;
    case KIND_NONE: flush_stream(); break;  // a TR-DOS file on a disk or in an archive: the records alone
    }
}

void print_progress(const char* text)
{
    if (!options.quiet)
        std::fputs(text, stderr);
}

void write_usage(std::FILE* out)
{
    std::fputs("\nsrcpack - Ascii file to Devpac assembler source converter.\n", out);
    std::fputs("Cleans Z80 assembler text into GENS source for ZX Spectrum disks and tapes.\n\n", out);
    std::fputs("Usage: srcpack -[p3|z80|xzx] file\n", out);
    std::fputs("\nThis program takes a ascii file from stdin and convert it to a DEVPAC gens\n", out);
    std::fputs("source file. The result will be written in one of the following formats:\n", out);
    std::fputs("\n -p3  Spectrum +3 DOS file\n", out);
    std::fputs(" -z80 Spectrum emulator Z80 v2.01 .TAP file\n", out);
    std::fputs(" -xzx Spectrum emulator XZX tape file\n", out);
    std::fputs("\nTape users, watch out! This program won't check for illegal filenames.\n", out);
    std::fputs("\nUsage: srcpack -dsk image [user:]name[.type]\n", out);
    std::fputs("\n -dsk writes the +3 DOS file as file name, in user area user (0 unless given),\n", out);
    std::fputs("of the +3 disk image, which is made, 180K, when it is not there.\n", out);
    std::fputs("\nUsage: srcpack -[trd|scl] image name[.C]\n", out);
    std::fputs("       srcpack -hobeta file\n", out);
    std::fputs("\n -trd and -scl write the records as TR-DOS code file name of the TR-DOS disk\n", out);
    std::fputs("image (made, 80 tracks and 2 sides, when it is not there) or of the .scl\n", out);
    std::fputs("archive; -hobeta writes them as a Hobeta file named after file.\n", out);
    std::fputs("\nUsage: srcpack [-q] [-c] [-e] -p3 file\n", out);
    std::fputs("       srcpack [-q] [-c] [-e] [-n name] [-a] -z80 file\n", out);
    std::fputs("       srcpack [-q] [-c] [-e] [-n name] -xzx file\n", out);
    std::fputs("       srcpack [-q] [-c] [-e] -dsk image [user:]name[.type]\n", out);
    std::fputs("       srcpack [-q] [-c] [-e] -trd image name[.C]\n", out);
    std::fputs("       srcpack [-q] [-c] [-e] -scl image name[.C]\n", out);
    std::fputs("       srcpack [-q] [-c] [-e] [-n name] -hobeta file\n", out);
    std::fputs("       srcpack [-q] [-c] [-e] [-n name] -wav file\n", out);
    std::fputs("\nOptions go before the container's option:\n", out);
    std::fputs(" -n name  with -z80, -xzx or -wav: the tape name, in place of file as typed;\n", out);
    std::fputs("          with -hobeta: the file's name, in place of file's own\n", out);
    std::fputs(" -q       no echo and no progress lines; warnings and errors are still shown\n", out);
    std::fputs(" -c       comments are kept, from the ';' to the end of the line\n", out);
    std::fputs(" -e       any warning is an error: exit 1, and the file or image is left as it was\n", out);
    std::fputs(" -a       with -z80: add the source to the tape file, or replace its source of that name\n", out);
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
    const option_fit* const fit = fit_of(word);
    const bool too_long = fit != nullptr && argc - at - 1 > (image_form_of(word) != nullptr ? 2 : 1);
    const int misplaced = too_long ? later_option(argc, argv, at) : 0;
    if (std::strcmp(word, "--help") == 0 || std::strcmp(word, "--version") == 0)
        std::fprintf(stderr, "%s: %s goes alone\n", progname, word);
    else if (fit == nullptr && word[0] == '-')
        std::fprintf(stderr, "%s: %s is no option: --help lists them\n", progname, shown_typed(word));
    else if (fit != nullptr && named && !fit->takes_name)
        std::fprintf(stderr, "%s: -n does not go with %s\n", progname, word);
    else if (fit != nullptr && appended && !fit->takes_append)
        std::fprintf(stderr, "%s: -a goes only with -z80\n", progname);
    else if (misplaced != 0)
        std::fprintf(stderr, "%s: %s must come before the container option\n", progname, argv[misplaced]);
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
