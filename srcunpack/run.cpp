// The run of srcunpack: command line, container detection, the record loop.
#include "srcunpack.h"

#include "byte_io.h"
#include "containers.h"
#include "fail.h"
#include "help_and_version.h"
#include "shown_bytes.h"
#include "system.h"

#include <cerrno>
#include <cstring>

namespace srcunpack {

const char* progname = "srcunpack";
const char* input_path = "";

namespace {

char output_buffer[STREAM_BUFFER_SIZE];
char first_word[9];
char error_buffer[STREAM_BUFFER_SIZE];

void open_container(const medium& m);
void write_usage(std::FILE* out);
[[noreturn]] void usage(int argc, char* argv[]);

}  // namespace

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
    if (argc > 0)
        progname = argv[0];
    program_name = progname;
    if (answer_help_or_version(argc, argv, "srcunpack", write_usage))
        return 0;
    if (!read_arguments(argc, argv))
        usage(argc, argv);
    if (output_folder != nullptr && *output_folder == '\0') {  // never the root, nor the current folder by chance
        write_usage(stderr);
        fail("%s: -d needs a folder's name\n", progname);
    }
    if (form != run_form::PRINT && !(form == run_form::LIST && media_count == 1))
        return run_on_each_medium();

    if (!listing && !quiet)
        std::fprintf(stderr, "\nConverting file: %s\n", shown_typed(input_path));
    open_input(input_path);
    const medium& m = recognise_input();
    if (listing) {
        list_files(m);
    } else {
        print_progress("Reading file from ");
        open_container(m);
        print_progress("\n");
        std::fflush(stderr);  // the progress shows before the text, also on a terminal
    }

    // Tested before each record only: the record that crosses the announced
    // length is printed whole, and nothing after it is printed.
    for (std::uint64_t consumed = 0; consumed < data_length;) {
        consumed += decode_lines(data_length - consumed);
        check_text_output();
    }
    finish_records();
    close_input();
    close_text_output();
    return finish_chosen_file();
}

// The first word of the input, where a plain container's signature is.
std::string_view read_first_word()
{
    static_assert(sizeof first_word == plus3::SIGNATURE.size() + 1);
    first_word[0] = '\0';
    if (std::fscanf(input_file, "%8s", first_word) == EOF && std::ferror(input_file))
        fail("%s: can't read %s: %s\n", progname, shown_typed(input_path), error_text(errno));
    return first_word;
}

void print_progress(const char* text)
{
    if (!quiet)
        std::fputs(text, stderr);
}

void close_text_output()
{
    const bool closed = close_stream(text_output);
    text_output = nullptr;
    if (!closed)
        fail("%s: can't write standard output: %s\n", progname, error_text(standard_stream_error(STANDARD_OUTPUT, errno)));
}

namespace {

void open_container(const medium& m)
{
    if (!reads_as_it_comes(m))
        return open_chosen_file(m);
    print_progress(m.word);
    switch (m.plain) {
    case KIND_PLUS3: open_plus3(); break;
    case KIND_XZX: open_xzx(); break;
    case KIND_TAP:
    case KIND_NONE: open_plain_tap(); break;
    }
}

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
                std::fprintf(stderr, "%s: options go before FILE\n", progname);
                break;
            }
    end_run(1);
}

}  // namespace
}  // namespace srcunpack
