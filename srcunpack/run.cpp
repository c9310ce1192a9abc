// The run of srcunpack: the command line, and one medium printed or listed.
#include "unpack_run.h"

#include "choose_file.h"
#include "container_reader.h"
#include "each_medium.h"
#include "medium_input.h"

#include "byte_io.h"
#include "fail.h"
#include "help_and_version.h"
#include "shown_bytes.h"
#include "system.h"

#include <cerrno>
#include <cstring>
#include <string_view>

namespace srcunpack {

namespace {

char output_buffer[STREAM_BUFFER_SIZE];
char error_buffer[STREAM_BUFFER_SIZE];
// The run's state outlives the run, which may end by a longjmp anywhere: what
// the last run left malloc'd is released as the next one begins.
run_state state;

void write_usage(std::FILE* out);
[[noreturn]] void usage(int argc, char* argv[]);

}  // namespace

bool is_option(std::string_view word);  // one of srcunpack's, -q, -l, -t, -x or -d
bool read_arguments(run_state& run, int argc, char* argv[]);  // false where it is not a form of the command

void set_up_process()
{
    guard_standard_descriptors();
    use_binary_standard_streams();
    handle_interruptions();
    buffer_stream(stdout, output_buffer);
    buffer_stream(stderr, error_buffer);
}

int run(int argc, char* argv[])
{
    release_medium(state.input);
    state = {};
    run_state& run = state;
    program_name = argc > 0 ? argv[0] : "srcunpack";
    if (answer_help_or_version(argc, argv, "srcunpack", write_usage))
        return 0;
    if (!read_arguments(run, argc, argv))
        usage(argc, argv);
    const command_line& line = run.line;
    if (line.output_folder != nullptr && *line.output_folder == '\0') {  // never the root, nor the current folder by chance
        write_usage(stderr);
        fail("%s: -d needs a folder's name\n", program_name);
    }
    if (line.form != run_form::PRINT && !(line.form == run_form::LIST && line.media_count == 1))
        return run_on_each_medium(run);

    if (line.form == run_form::PRINT && !line.quiet)
        std::fprintf(stderr, "\nConverting file: %s\n", shown_typed(run.input.path));
    open_input(run, run.input.path);
    const medium& m = recognise_input(run);
    if (line.form == run_form::LIST)
        list_files(run, m, list_each);
    else
        print_medium(run, m);
    close_input();
    close_text_output();
    return finish_chosen_file(run);
}

void print_progress(const run_state& run, const char* text)
{
    if (!run.line.quiet)
        std::fputs(text, stderr);
}

void close_text_output()
{
    const bool closed = close_stream(text_output);
    text_output = nullptr;
    if (!closed)
        fail("%s: can't write standard output: %s\n", program_name, error_text(standard_stream_error(STANDARD_OUTPUT, errno)));
}

// srcunpack FILE, srcunpack FILE NAME, srcunpack -l FILE...; srcunpack -t
// FILE... and srcunpack -x [-d DIR] FILE..., each after -q or not. An option
// is one only when a FILE follows it: "srcunpack -l" reads a file called -l.
bool read_arguments(run_state& run, int argc, char* argv[])
{
    command_line& line = run.line;
    line.quiet = argc >= 3 && std::string_view(argv[1]) == "-q";
    if (line.quiet) {
        --argc;
        ++argv;  // the forms without it, from argv[1]
    }
    if (argc == 2) {
        run.input.path = argv[1];
        return true;
    }
    if (argc < 3)
        return false;
    const std::string_view option = argv[1];
    int first = 2;
    if (option == "-l") {
        line.form = run_form::LIST;
    } else if (option == "-t") {
        line.form = run_form::TABLE;
    } else if (option == "-x") {
        line.form = run_form::EXTRACT;
        if (std::string_view(argv[2]) == "-d") {
            if (argc < 5)
                return false;
            line.output_folder = argv[3];
            first = 4;
        }
    } else if (argc == 3) {
        run.input.path = argv[1];
        line.chosen_name = argv[2];
        return true;
    } else {
        return false;
    }
    line.media_paths = argv + first;
    line.media_count = argc - first;
    run.input.path = line.media_paths[0];
    return true;
}

// A FILE that could not be opened, as the only FILE of its form or among others.
void fail_on_argument(const run_state& run, const char* argument, int error)
{
    const command_line& line = run.line;
    const std::string_view word = argument;
    const bool alone = line.form == run_form::PRINT ? line.chosen_name == nullptr : line.media_count == 1;
    if (error != ENOENT || !word.starts_with('-'))
        fail_at(argument, "%s\n", error_text(error));
    if (word == "-q" && (line.form != run_form::PRINT || line.chosen_name != nullptr))  // after another option or FILE
        fail("%s: -q goes first, before -l, -t, -x or FILE\n", program_name);
    if (alone && word == "-d")
        fail("%s: -d DIR goes after -x: srcunpack -x -d DIR FILE...\n", program_name);
    if (alone && is_option(word))
        fail("%s: %s needs a file\n", program_name, argument);
    if (is_option(word))
        fail("%s: options go before FILE\n", program_name);
    if (word == "--help" || word == "--version")
        fail("%s: %s goes alone\n", program_name, argument);
    fail("%s: %s is no option: --help lists them (a file of that name is ./%s)\n", program_name, shown_typed(argument),
         shown_typed(argument));
}

void tell_option_after_file(const char* name)
{
    if (name != nullptr && is_option(name))
        std::fprintf(stderr, "%s: options go before FILE\n", program_name);
}

bool is_option(std::string_view word)
{
    return word == "-q" || word == "-l" || word == "-t" || word == "-x" || word == "-d";
}

namespace {

// The text of --help, also shown before the misuse of a command line.
constexpr const char* USAGE = R"(
srcunpack - Devpac assembler source to ascii converter.
Prints the Z80 assembler text of a GENS source file from a ZX Spectrum disk or tape.

Usage: srcunpack file

This program takes a DEVPAC gens source file in one of the following formats:

 Spectrum +3 DOS file
 Spectrum emulator Z80 v2.01 .TAP file
 Spectrum emulator XZX tape file

and writes to stdout, the ascii representation of the source file.
The program will automatic determine the filetype after the following rules:

 Plus 3 & XZX files can be detected automatic, meaning that if the program
doesn't find the file to be one of these, it will assume Z80 v2.01 .TAP file
The program doesn't try to figure out, if the file really is a DEVPAC file.

TZX and PZX tapes are detected by their signature; on them, the first GENS
source file is printed. For a tape (TAP, TZX, PZX) of several files:

Usage: srcunpack file name   prints the file called name, or #n: the nth file
       srcunpack -l file     lists the files on the tape

+3 disk images (.dsk) are detected by their signature too; on one, name a file
as [user:]name[.type] or #n, or give none for its first GENS source file.

Emulator snapshots (.szx, .z80, .sna) are read too: each run of GENS source
in their RAM is a file, #n by its place, and with none named the longest.

TR-DOS disks (.trd), .scl archives and Hobeta files are read too: name a file
as name[.C] (as typed: TR-DOS tells upper from lower case) or #n.

Recordings of a tape's sound (.wav, .csw) are decoded as the ROM loads them;
their files are named as on a tape, and -l shows where each starts (m:ss).

For any number of media:

Usage: srcunpack -l file...           lists the files of each
       srcunpack -t file...           the same, a line a file, its fields split by TAB
       srcunpack -x [-d dir] file...  writes each GENS source file to dir/NAME.asm

Usage: srcunpack [-q] file
       srcunpack [-q] file name
       srcunpack [-q] -l file...
       srcunpack [-q] -t file...
       srcunpack [-q] -x [-d dir] file...

 -q  no progress lines and no -x lines; warnings and errors are still shown
)";

void write_usage(std::FILE* out) { std::fputs(USAGE, out); }

// A FILE first, then an option: the option was meant to go before it.
void usage(int argc, char* argv[])
{
    write_usage(stderr);
    const int first = argc > 1 && std::strcmp(argv[1], "-q") == 0 ? 2 : 1;
    if (argc > first && argv[first][0] != '-')
        for (int i = first + 1; i < argc; ++i)
            if (is_option(argv[i])) {
                std::fprintf(stderr, "%s: options go before FILE\n", program_name);
                break;
            }
    end_run(1);
}

}  // namespace
}  // namespace srcunpack
