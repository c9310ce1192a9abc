// The run of srcpack: command line, output file, header, line loop, completion.
#include "srcpack.h"

#include "byte_io.h"
#include "disk_output.h"
#include "fail.h"
#include "help_and_version.h"
#include "system.h"

#include <cerrno>
#include <cstring>

namespace srcpack {

const char* progname = "srcpack";
const char* output_path = "";

namespace {

char error_buffer[STREAM_BUFFER_SIZE];

struct conversion {
    std::size_t total;  // length of the record stream
    bool complete;      // false when the container could not take all of the input
};

container_kind kind_of_option(const char* option);
void refuse_standard_stream(int fd, const char* stream);
void write_header(container_kind kind);
conversion convert_lines(container_kind kind);
void finish(container_kind kind, std::size_t total);
void write_usage(std::FILE* out);
[[noreturn]] void usage();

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
    if (answer_help_or_version(argc, argv, "srcpack", write_usage))
        return 0;
    // -dsk IMAGE NAME: the +3 DOS file, into a disk image
    const bool to_disk = argc > 1 && std::strcmp(argv[1], DISK_KIND.option) == 0;
    if (argc != (to_disk ? 4 : 3))
        usage();
    output_path = argv[2];

    // The option is checked first, so a mistyped one never truncates the file.
    const container_kind kind = to_disk ? DISK_KIND.kind : kind_of_option(argv[1]);
    if (kind != KIND_NONE) {
        if (const char* why = refuse_path(output_path))
            fail("%s: %s: %s\n", progname, output_path, why);
        refuse_standard_stream(STANDARD_INPUT, "standard input");
        refuse_standard_stream(STANDARD_ERROR, "standard error");
        if (to_disk) {
            open_disk_image(output_path, argv[3]);
            create_disk_output();
        } else {
            create_output(output_path);
        }
    }
    std::fprintf(stderr, "\nConverting to file: %s\n", output_path);
    std::fputs("Writing to ", stderr);
    if (kind == KIND_NONE)
        fail("unknown type, must be one of -p3, -z80, -xzx or -dsk\n");
    write_header(kind);
    std::fputs(to_disk ? DISK_KIND.word : info_of(kind).word, stderr);

    const conversion done = convert_lines(kind);
    finish(kind, done.total);
    close_output();
    if (to_disk) {
        if (!done.complete)
            fail("%s: %s: left as it was: the source does not fit one +3 DOS file\n", progname, output_path);
        finish_disk_image(done.total);
    }
    return done.complete ? 0 : 1;
}

namespace {

container_kind kind_of_option(const char* option)
{
    for (const kind_info& k : KINDS)
        if (std::strcmp(option, k.option) == 0)
            return k.kind;
    return KIND_NONE;
}

// Opening FILE for writing would truncate what the stream reads or has written;
// where the system cannot tell, FILE is refused all the same.
void refuse_standard_stream(int fd, const char* stream)
{
    const same_file same = is_open_as(output_path, fd);
    if (same == same_file::YES)
        fail("%s: won't overwrite %s: it is %s\n", progname, output_path, stream);
    if (same == same_file::UNKNOWN)
        fail("%s: won't overwrite %s: can't tell whether it is %s: %s\n", progname, output_path, stream,
             error_text(errno));
}

void write_header(container_kind kind)
{
    switch (kind) {
    case KIND_PLUS3: write_plus3_header(); break;
    case KIND_TAP: write_tap_header(output_path); break;
    case KIND_XZX: write_xzx_header(output_path); break;
    case KIND_NONE: break;
    }
}

// Encodes standard input record by record until it ends, the container is
// full, or GENS's line limit is reached.
conversion convert_lines(container_kind kind)
{
    const kind_info& info = info_of(kind);
    std::size_t total = 0;
    for (unsigned number = 1;;) {
        const piece p = encode_piece(number);
        if (p.size == 0)
            return {total, true};
        if (total + p.size > info.max_data_length) {
            std::fprintf(stderr, "\a warning : a %s file can only hold max %zu bytes of source, the rest is not converted\n",
                         info.name, info.max_data_length);
            return {total, false};
        }
        if (p.part == 1)
            std::fprintf(stderr, "\a warning : line %u is longer than 79 bytes and is cut\n", p.line);
        if (p.quoted_semicolon)
            std::fprintf(stderr, "\a warning : line %u: ';' is taken as the start of a comment\n", p.line);
        total += write_record(p.size);
        if (++number > record::MAX_LINES) {
            std::fputs("\a warning : DEVPAC can only handle max 32767 lines\n", stderr);
            return {total, true};
        }
    }
}

void finish(container_kind kind, std::size_t total)
{
    switch (kind) {
    case KIND_PLUS3: finish_plus3(total); break;
    case KIND_TAP: finish_tap(total); break;
    case KIND_XZX: finish_xzx(total); break;
    case KIND_NONE: break;
    }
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
}

void usage()
{
    write_usage(stderr);
    end_run(1);
}

}  // namespace
}  // namespace srcpack
