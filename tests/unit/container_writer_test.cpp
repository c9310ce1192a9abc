// Each container's bytes, around a record stream, as the writer leaves them.
#include "container_writer.h"
#include "kinds.h"
#include "line_encoder.h"

#include "scratch.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

struct container_case {
    const char* what;
    container_kind kind;
    std::string records;   // the record stream
    std::string expected;  // the whole file
};

// Keeps the order of a run: output created, header, records, finish, close. The header calls are
// not told the size of the records; only the finish call is, so the lengths and checksums are not
// final until then. The file is read back after close_output, when no bytes can still wait in a
// buffer.
std::string write_container(const scratch_dir& dir, container_kind kind, const std::string& records)
{
    const std::string path = (dir / "out.tap").string();
    const char* name = "out.tap";
    srcpack::create_output(path.c_str());
    switch (kind) {
    case KIND_PLUS3: srcpack::write_plus3_header(); break;
    case KIND_TAP: srcpack::write_tap_header(name); break;
    case KIND_XZX: srcpack::write_xzx_header(name); break;
    case KIND_NONE: break;
    }
    // write_record wants a second stream; what it sends there is not checked here.
    std::FILE* echo = temporary_stream();
    // one record at a time, as the run appends them
    for (std::size_t at = 0; at < records.size();) {
        // Each record must end in 0x0D: without one, find gives npos, and npos + 1 wraps to 0. The
        // first 0x0D is taken for the end, so no line number in the cases may hold that byte.
        const std::size_t size = records.find('\r', at) + 1 - at;
        std::memcpy(srcpack::record_buffer, records.data() + at, size);
        srcpack::write_record(size, echo);
        at += size;
    }
    std::fclose(echo);
    switch (kind) {
    case KIND_PLUS3: srcpack::finish_plus3(records.size()); break;
    case KIND_TAP: srcpack::finish_tap(records.size()); break;
    case KIND_XZX: srcpack::finish_xzx(records.size()); break;
    case KIND_NONE: break;
    }
    srcpack::close_output();
    return read_file(path);
}

TEST(ContainerWriter, WritesHeaderLengthsAndChecksums)
{
    // The fields before these zeros take 23 bytes, so 104 zeros and the checksum fill the header
    // of 128. The checksum is the sum of the first 127 bytes modulo 256: the letters of PLUS3DOS
    // add up to 605, and 26, 1 and 128 make that 760, or 0xF8 in the low byte.
    const std::string plus3_empty_header_tail(104, '\0');
    // The lengths count different things. For four bytes of records, TAP's header holds 04 00 but
    // its data block 06 00, with flag and checksum; +3 DOS holds 84 00, which is 128 + 4. XZX
    // counts the records alone, 07 00 for two of 4 and 3 bytes, and has no checksum.
    const container_case cases[] = {
        {.what = "empty TAP",
         .kind = KIND_TAP,
         .records = "",
         .expected = bytes_of("13 00 | 00 | 03 | 6F 75 74 2E 74 61 70 20 20 20 | 00 00 | B7 84 | A7 06 | 94"  // header block
                              "| 02 00 | FF | FF")},                                                       // data block
        {.what = "TAP holding line 1, text A",
         .kind = KIND_TAP,
         .records = bytes_of("01 00 41 0D"),
         .expected = bytes_of("13 00 | 00 | 03 | 6F 75 74 2E 74 61 70 20 20 20 | 04 00 | B7 84 | A7 06"
                              "| 90"       // 0x94 ^ 0x04
                              "| 06 00 | FF | 01 00 41 0D"
                              "| B2")},    // FF ^ 01 ^ 00 ^ 41 ^ 0D
        {.what = "empty XZX",
         .kind = KIND_XZX,
         .records = "",
         .expected = bytes_of("5A 58 46 31 | 03 | 6F 75 74 2E 74 61 70 20 20 20 | 00 00 | B7 84 | A7 06")},
        {.what = "XZX holding two records",
         .kind = KIND_XZX,
         .records = bytes_of("01 00 41 0D | 02 00 0D"),
         .expected = bytes_of("5A 58 46 31 | 03 | 6F 75 74 2E 74 61 70 20 20 20 | 07 00 | B7 84 | A7 06"
                              "| 01 00 41 0D | 02 00 0D")},
        {.what = "empty +3 DOS",
         .kind = KIND_PLUS3,
         .records = "",
         .expected = bytes_of("50 4C 55 53 33 44 4F 53 | 1A | 01 | 00 | 80 00 | 00 00 | 00 00 00 00 00 00 00 00")
                     + plus3_empty_header_tail + bytes_of("F8")},
        {.what = "+3 DOS holding line 1, text A",
         .kind = KIND_PLUS3,
         .records = bytes_of("01 00 41 0D"),
         .expected = bytes_of("50 4C 55 53 33 44 4F 53 | 1A | 01 | 00 | 84 00 | 00 00 | 00 00 00 00 00 00 00 00")
                     + plus3_empty_header_tail
                     + bytes_of("FC")  // 0xF8 + 4
                     + bytes_of("01 00 41 0D")},
    };
    for (const container_case& c : cases) {
        SCOPED_TRACE(c.what);
        scratch_dir dir;
        const std::string file = write_container(dir, c.kind, c.records);
        EXPECT_EQ(file, c.expected) << "got      " << hex(file) << "\nexpected " << hex(c.expected);
    }
}

TEST(ContainerWriter, NameFieldComesFromThePathAsTyped)
{
    // The field is 10 characters, filled up with blanks or cut short, and folders are not stripped
    // from the path.
    struct name_case {
        const char* path;
        const char* field;
    } const cases[] = {
        {"a", "a         "},
        {"0123456789", "0123456789"},
        {"0123456789abc.tap", "0123456789"},
        {"dir/sub/x.tap", "dir/sub/x."},
    };
    for (const name_case& c : cases) {
        SCOPED_TRACE(c.path);
        scratch_dir dir;
        const std::string path = (dir / "out").string();
        srcpack::create_output(path.c_str());
        srcpack::write_tap_header(c.path);
        srcpack::finish_tap(0);
        srcpack::close_output();
        // The field starts after the block's length of 2 bytes, its flag and its type. The file is
        // created under another path than the one given to write_tap_header, so the field can only
        // come from the latter.
        EXPECT_EQ(read_file(path).substr(4, 10), c.field);
    }
}

}  // namespace
