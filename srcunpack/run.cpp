// The run of srcunpack: command line, container detection, the record loop.
#include "srcunpack.h"

#include "byte_io.h"
#include "containers.h"
#include "fail.h"
#include "help_and_version.h"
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
[[noreturn]] void usage();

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
    if (answer_help_or_version(argc, argv, "srcunpack", write_usage))
        return 0;
    if (!read_arguments(argc, argv))
        usage();
    if (form != run_form::PRINT && !(form == run_form::LIST && media_count == 1))
        return run_on_each_medium();

    if (!listing)
        std::fprintf(stderr, "\nConverting file: %s\n", input_path);
    open_input(input_path);
    const medium& m = recognise_input();
    if (listing) {
        list_files(m);
    } else {
        std::fputs("Reading file from ", stderr);
        open_container(m);
        std::fputs("\n", stderr);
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
        fail("%s: can't read %s: %s\n", progname, input_path, error_text(errno));
    return first_word;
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
    std::fputs(m.word, stderr);
    switch (m.plain) {
    case KIND_PLUS3: open_plus3(); break;
    case KIND_XZX: open_xzx(); break;
    case KIND_TAP:
    case KIND_NONE: open_plain_tap(); break;
    }
}

void write_usage(std::FILE* out)
{
    std::fputs("\nsrcunpack - Devpac assembler source to ascii converter.\n", out);
    std::fputs("Prints the Z80 assembler text of a GENS source file from a ZX Spectrum disk or tape.\n\n", out);
    std::fputs("Usage: srcunpack file\n", out);
    std::fputs("\nThis program takes a DEVPAC gens source file in one of the following formats:\n", out);
    std::fputs("\n Spectrum +3 DOS file\n", out);
    std::fputs(" Spectrum emulator Z80 v2.01 .TAP file\n", out);
    std::fputs(" Spectrum emulator XZX tape file\n", out);
    std::fputs("\nand writes to stdout, the ascii representation of the source file.\n", out);
    std::fputs("The program will automatic determine the filetype after the following rules:\n", out);
    std::fputs("\n Plus 3 & XZX files can be detected automatic, meaning that if the program\n", out);
    std::fputs("doesn't find the file to be one of these, it will assume Z80 v2.01 .TAP file\n", out);
    std::fputs("The program doesn't try to figure out, if the file really is a DEVPAC file.\n", out);
    std::fputs("\nTZX and PZX tapes are detected by their signature; on them, the first GENS\n", out);
    std::fputs("source file is printed. For a tape (TAP, TZX, PZX) of several files:\n", out);
    std::fputs("\nUsage: srcunpack file name   prints the file called name, or #n: the nth file\n", out);
    std::fputs("       srcunpack -l file     lists the files on the tape\n", out);
    std::fputs("\n+3 disk images (.dsk) are detected by their signature too; on one, name a file\n", out);
    std::fputs("as [user:]name[.type] or #n, or give none for its first GENS source file.\n", out);
    std::fputs("\nEmulator snapshots (.szx, .z80, .sna) are read too: each run of GENS source\n", out);
    std::fputs("in their RAM is a file, #n by its place, and with none named the longest.\n", out);
    std::fputs("\nTR-DOS disks (.trd), .scl archives and Hobeta files are read too: name a file\n", out);
    std::fputs("as name[.C] (as typed: TR-DOS tells upper from lower case) or #n.\n", out);
    std::fputs("\nRecordings of a tape's sound (.wav, .csw) are decoded as the ROM loads them;\n", out);
    std::fputs("their files are named as on a tape, and -l shows where each starts (m:ss).\n", out);
    std::fputs("\nFor any number of media:\n", out);
    std::fputs("\nUsage: srcunpack -l file...           lists the files of each\n", out);
    std::fputs("       srcunpack -t file...           the same, a line a file, its fields split by TAB\n", out);
    std::fputs("       srcunpack -x [-d dir] file...  writes each GENS source file to dir/NAME.asm\n", out);
}

void usage()
{
    write_usage(stderr);
    end_run(1);
}

}  // namespace
}  // namespace srcunpack
