// The run of srcpack: command line, output file, header, line loop, completion.
#include "srcpack.h"

#include "byte_io.h"
#include "disk_output.h"
#include "fail.h"
#include "help_and_version.h"
#include "system.h"
#include "trdos_output.h"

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

const image_form* image_form_of(const char* option);
const kind_info* info_of_option(const char* option);
void refuse_standard_stream(int fd, const char* stream);
void write_header(const kind_info& info);
conversion convert_lines(const kind_info& info);
void finish(const kind_info& info, std::size_t total);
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
    // -dsk, -trd, -scl IMAGE NAME: the file, into an image of files
    const image_form* image = argc > 1 ? image_form_of(argv[1]) : nullptr;
    if (argc != (image != nullptr ? 4 : 3))
        usage();
    output_path = argv[2];

    // The option is checked first, so a mistyped one never truncates the file.
    const kind_info* info = image != nullptr ? &image->info : info_of_option(argv[1]);
    if (info != nullptr) {
        if (const char* why = refuse_path(output_path))
            fail("%s: %s: %s\n", progname, output_path, why);
        refuse_standard_stream(STANDARD_INPUT, "standard input");
        refuse_standard_stream(STANDARD_ERROR, "standard error");
        if (image != nullptr) {
            image->open(output_path, argv[3]);
            image->create_output();
        } else {
            create_output(output_path);
        }
    }
    std::fprintf(stderr, "\nConverting to file: %s\n", output_path);
    std::fputs("Writing to ", stderr);
    if (info == nullptr)
        fail("unknown type, must be one of -p3, -z80, -xzx, -dsk, -trd, -scl or -hobeta\n");
    write_header(*info);
    std::fputs(info->word, stderr);

    const conversion done = convert_lines(*info);
    finish(*info, done.total);
    close_output();
    if (image != nullptr) {
        if (!done.complete)
            fail("%s: %s: left as it was: the source does not fit one %s file\n", progname, output_path, info->name);
        image->finish(done.total);
    }
    return done.complete ? 0 : 1;
}

namespace {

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
    return std::strcmp(option, HOBETA_KIND.option) == 0 ? &HOBETA_KIND : nullptr;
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

// A TR-DOS file on a disk or in an archive has no header of its own.
void write_header(const kind_info& info)
{
    if (&info == &HOBETA_KIND)
        return write_hobeta_header(output_path);
    switch (info.kind) {
    case KIND_PLUS3: write_plus3_header(); break;
    case KIND_TAP: write_tap_header(output_path); break;
    case KIND_XZX: write_xzx_header(output_path); break;
    case KIND_NONE: break;
    }
}

// Encodes standard input record by record until it ends, the container is
// full, or GENS's line limit is reached.
conversion convert_lines(const kind_info& info)
{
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
