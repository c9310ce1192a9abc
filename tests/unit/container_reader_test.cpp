// Finding the container by its first word, and turning records back into lines.
#include "container_reader.h"

#include "scratch.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

namespace {

// Shared by the tests here; only the container opening test resets it, before each case.
srcunpack::run_state run;

// Opens the bytes as srcunpack's input file.
std::FILE* open_bytes(std::string& bytes)
{
    // The stream becomes srcunpack's global input, so each case ends with close_input before the
    // next one opens.
    srcunpack::read_file_from(stream_of(bytes));
    return srcunpack::input_file;
}

// The first word as the stream gives it and as it is read from memory: one
// reader of both, as scanf("%8s") reads it.
TEST(FirstWord, ReadsTheSignatureFromTheFirstWord)
{
    struct detection_case {
        const char* what;
        std::string start;
        container_kind kind;
    } const cases[] = {
        {"+3 DOS signature", "PLUS3DOS\x1a\x01", KIND_PLUS3},
        {"+3 DOS signature and more word", "PLUS3DOSX", KIND_PLUS3},
        {"+3 DOS after leading white space", " \t\r\n\v\fPLUS3DOS", KIND_PLUS3},
        {"XZX signature", "ZXF1\x03hello", KIND_XZX},
        {"XZX after leading white space", " \t\r\n\v\fZXF1", KIND_XZX},
        {"XZX signature within a longer word", "ZXF1PLUS3DOS", KIND_XZX},
        {"+3 DOS signature cut short", "PLUS3DO", KIND_TAP},
        {"word shorter than a signature", "ZXF", KIND_TAP},
        {"a TAP header", std::string("\x13\x00\x00\x03", 4), KIND_TAP},
        {"plain text", "LD A,1\n", KIND_TAP},
        {"lower case signature", "zxf1", KIND_TAP},
        {"empty file", "", KIND_TAP},
        {"white space only", "   \n", KIND_TAP},
        {"signature after a 0 byte", std::string("\0PLUS3DOS", 9), KIND_TAP},
        {"a 0 byte ends the word", std::string("ZXF\0" "1", 5), KIND_TAP},
    };
    for (const detection_case& c : cases) {
        SCOPED_TRACE(c.what);
        std::string bytes = c.start;
        open_bytes(bytes);
        // A null medium means that no signature was found, which counts as TAP. The signature must
        // stand at the start of the word, so "ZXF1PLUS3DOS" is XZX, and it must be whole, so
        // "PLUS3DO" matches nothing.
        const medium* m = recognise_by_first_word(srcunpack::read_first_word(run));
        EXPECT_EQ(m != nullptr ? m->plain : KIND_TAP, c.kind);
        EXPECT_EQ(&recognise_medium(as_bytes(c.start)), m != nullptr ? m : &tap_medium());  // the same word from memory
        srcunpack::close_input();
    }
}

// A word of 8 bytes is read no further: a stream that cannot be read again
// (a pipe) is read no further than scanf("%8s") reads it.
TEST(FirstWord, ReadsNoFurtherThanEightBytesOfTheWord)
{
    std::string bytes = "  PLUS3DOSXYZ";
    std::FILE* f = open_bytes(bytes);
    // The two blanks are skipped and not counted among the 8, so the next byte of the stream is
    // the X after PLUS3DOS.
    EXPECT_EQ(srcunpack::read_first_word(run), "PLUS3DOS");
    EXPECT_EQ(std::fgetc(f), 'X');
    srcunpack::close_input();
}

TEST(DecodeLine, PrintsTheTextOfOneRecord)
{
    // The count takes in the whole record, with the two bytes of line number and the 0x0D: 2 + 3 +
    // 1 = 6 for the first case. Only a 0x0D after the line number ends a record, so 0D 0D 41 0D
    // counts 4, and so does 04 00 41 0D, whatever follows it.
    struct decoding_case {
        const char* what;
        std::string record;
        std::string printed;
        std::uint32_t count;
    } const cases[] = {
        {"fields", bytes_of("01 00 | 41 09 42 | 0D"), "A\tB\n", 6},
        {"empty text", bytes_of("02 00 | 0D"), "\n", 3},
        {"line number never printed", bytes_of("0D 0D | 41 | 0D"), "A\n", 4},
        {"0 and high bytes copied", bytes_of("03 00 | 00 80 FF | 0D"), std::string("\x00\x80\xFF\n", 4), 6},
        {"ends at the first 0x0D", bytes_of("04 00 | 41 0D 42 0D"), "A\n", 4},
    };
    for (const decoding_case& c : cases) {
        SCOPED_TRACE(c.what);
        std::string bytes = c.record;
        open_bytes(bytes);
        std::FILE* out = temporary_stream();
        srcunpack::text_output = out;
        EXPECT_EQ(srcunpack::decode_line(run), c.count);
        std::fflush(out);
        // C asks for a flush or a new position between writing a stream and reading it. The 64
        // bytes below are more than any case should print, and the resize cuts them to what was
        // read.
        std::rewind(out);
        std::string printed(64, '\0');
        printed.resize(std::fread(printed.data(), 1, printed.size(), out));
        EXPECT_EQ(printed, c.printed) << hex(printed);
        std::fclose(out);
        srcunpack::close_input();
    }
    // The last out is closed by now, so the global must not keep pointing at it.
    srcunpack::text_output = stdout;
}

TEST(OpenContainer, ReadsTheAnnouncedLengthAndFindsTheFirstRecord)
{
    // The files are zeros but for the length word and an R where the first record would start: at
    // byte 24 for TAP (14 + 2 + 8), 21 for XZX and 128 for +3 DOS. The +3 DOS length includes its
    // 128-byte header, so 0x85 gives 5, and 0x7F gives 0x7F - 0x80, which wraps to 0xFFFFFFFF in
    // 32 bits.
    struct opening_case {
        const char* what;
        const stream_layout& layout;
        std::string file;
        std::uint32_t length;
    } const cases[] = {
        {"TAP", tap_medium().stream, std::string(14, '\0') + bytes_of("34 12") + std::string(8, '\0') + "R", 0x1234},
        {"XZX", recognise_by_first_word("ZXF1")->stream, std::string(15, '\0') + bytes_of("34 12") + std::string(4, '\0') + "R", 0x1234},
        {"+3 DOS", recognise_by_first_word("PLUS3DOS")->stream, std::string(11, '\0') + bytes_of("85 00") + std::string(115, '\0') + "R", 5},
        {"+3 DOS length below its header wraps", recognise_by_first_word("PLUS3DOS")->stream,
         std::string(11, '\0') + bytes_of("7F 00") + std::string(115, '\0') + "R", 0xFFFFFFFF},
    };
    for (const opening_case& c : cases) {
        SCOPED_TRACE(c.what);
        std::string bytes = c.file;
        std::FILE* f = open_bytes(bytes);
        run = {};
        srcunpack::open_stream(run, c.layout);
        EXPECT_EQ(srcunpack::data_length, c.length);
        EXPECT_EQ(std::fgetc(f), 'R');
        srcunpack::close_input();
    }
}

}  // namespace
