// The three containers that carry a GENS record stream. All numbers are 16-bit
// little-endian; "data length" is the length of the record stream in bytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

// A length field as the writer leaves it until the run is complete: more than
// any such file holds, so a file whose run did not finish never reads as a
// valid, shorter source. Its two bytes are equal, so they leave a XOR alone.
inline constexpr unsigned UNFINISHED_LENGTH = 0xFFFF;

// Where a plain container's record stream lies, for a reader that reads the
// file as it comes: its 16-bit length field, its first record, the stream's
// length by that field, and whether the file is two TAP blocks, whose
// checksums are checked once the records are printed.
struct stream_layout {
    std::size_t length_at;
    std::size_t first_record_at;
    std::uint32_t (*stream_length)(unsigned length_field);
    bool tap_blocks;
};

// The TAP and XZX length fields count the record stream alone.
constexpr std::uint32_t length_itself(unsigned length_field) { return length_field; }

// The fields of a Spectrum tape header, from its type byte on: the one layout
// that the ROM's header block (media/tape_layouts.h), the TAP file and the XZX
// file all hold at an offset of their own.
//
//   0    1    type: 0 Program, 1 Number array, 2 Character array, 3 Bytes
//   1    10   name, space padded
//   11   2    data length
//   13   2    parameter 1
//   15   2    parameter 2
namespace tape_header {
inline constexpr std::size_t TYPE_AT = 0;
inline constexpr std::size_t NAME_AT = 1;
inline constexpr std::size_t NAME_SIZE = 10;
inline constexpr std::size_t DATA_LENGTH_AT = 11;
inline constexpr std::size_t PARAM_1_AT = 13;
inline constexpr std::size_t PARAM_2_AT = 15;
inline constexpr std::size_t SIZE = 17;
static_assert(NAME_AT + NAME_SIZE == DATA_LENGTH_AT && PARAM_2_AT + 2 == SIZE);
}  // namespace tape_header

// Tape header of a code file as GENS writes it: type 3 and two fixed parameters.
namespace tape {
inline constexpr std::uint8_t CODE_FILE = 0x03;
inline constexpr unsigned SOURCE_PARAM_1 = 0x84B7;
inline constexpr unsigned SOURCE_PARAM_2 = 0x06A7;
inline constexpr std::size_t NAME_SIZE = tape_header::NAME_SIZE;  // taken from the output path, padded with spaces
}  // namespace tape

// +3 DOS file: the 128-byte +3 DOS header, then the stream.
//
//   0    8    "PLUS3DOS"
//   8    1    0x1A, soft end of file
//   9    1    0x01, issue
//   10   1    0x00, version
//   11   4    file length, header included (the upper word stays 0)
//   15   112  0x00: no +3 BASIC header (which others give as a tape header
//             does: type, length, then parameter 1 at 18)
//   127  1    sum of bytes 0 to 126, modulo 256
//   128       record stream
namespace plus3 {
inline constexpr std::string_view SIGNATURE = "PLUS3DOS";
inline constexpr std::size_t SOFT_EOF_AT = 8;
inline constexpr std::uint8_t SOFT_EOF = 0x1A;
inline constexpr std::size_t ISSUE_AT = 9;
inline constexpr std::uint8_t ISSUE = 0x01;
inline constexpr std::size_t VERSION_AT = 10;
inline constexpr std::size_t FILE_LENGTH_AT = 11;
inline constexpr std::size_t BASIC_HEADER_AT = 15;
inline constexpr std::size_t PARAM_1_AT = BASIC_HEADER_AT + 3;
inline constexpr std::size_t CHECKSUM_AT = 127;
inline constexpr std::size_t HEADER_SIZE = 128;
inline constexpr std::size_t FIRST_RECORD_AT = HEADER_SIZE;
static_assert(CHECKSUM_AT == HEADER_SIZE - 1);
// The longest record stream the 16-bit file length can describe.
inline constexpr std::size_t MAX_STREAM_LENGTH = 0xFFFF - HEADER_SIZE;
// The stream's length by the file length, which counts the header; one below
// it wraps, as an unsigned length, to more than any file holds.
constexpr std::uint32_t stream_length(unsigned file_length)
{
    return static_cast<std::uint32_t>(file_length) - static_cast<std::uint32_t>(HEADER_SIZE);
}
inline constexpr stream_layout STREAM = {FILE_LENGTH_AT, FIRST_RECORD_AT, stream_length, false};
}  // namespace plus3

// TAP file: a header block and a data block, each behind its 16-bit length;
// each block is a flag byte, a body and the XOR of flag and body.
//
//   0    2    19, length of the header block
//   2    1    0x00, flag: header
//   3    1    0x03, code file
//   4    10   name
//   14   2    data length
//   16   2    0x84B7
//   18   2    0x06A7
//   20   1    XOR of bytes 2 to 19
//   21   2    data length + 2, length of the data block
//   23   1    0xFF, flag: data
//   24        record stream
//   24+n 1    XOR of byte 23 and the stream
namespace tap {
inline constexpr std::size_t HEADER_BLOCK_LENGTH_AT = 0;
inline constexpr unsigned HEADER_BLOCK_LENGTH = 19;
inline constexpr std::size_t HEADER_FLAG_AT = 2;
inline constexpr std::uint8_t HEADER_FLAG = 0x00;
inline constexpr std::size_t TYPE_AT = 3;
inline constexpr std::size_t NAME_AT = TYPE_AT + tape_header::NAME_AT;
inline constexpr std::size_t DATA_LENGTH_AT = TYPE_AT + tape_header::DATA_LENGTH_AT;
inline constexpr std::size_t PARAM_1_AT = TYPE_AT + tape_header::PARAM_1_AT;
inline constexpr std::size_t PARAM_2_AT = TYPE_AT + tape_header::PARAM_2_AT;
inline constexpr std::size_t HEADER_XOR_AT = TYPE_AT + tape_header::SIZE;
inline constexpr std::size_t DATA_BLOCK_LENGTH_AT = 21;
inline constexpr unsigned DATA_BLOCK_EXTRA = 2;  // flag and checksum
inline constexpr std::size_t DATA_FLAG_AT = 23;
inline constexpr std::uint8_t DATA_FLAG = 0xFF;
inline constexpr std::size_t FIRST_RECORD_AT = 24;
static_assert(NAME_AT == 4 && DATA_LENGTH_AT == 14 && PARAM_1_AT == 16 && PARAM_2_AT == 18 && HEADER_XOR_AT == 20);
static_assert(HEADER_XOR_AT == HEADER_FLAG_AT + HEADER_BLOCK_LENGTH - 1);
static_assert(FIRST_RECORD_AT == DATA_BLOCK_LENGTH_AT + 2 + 1);
inline constexpr stream_layout STREAM = {DATA_LENGTH_AT, FIRST_RECORD_AT, length_itself, true};
}  // namespace tap

// XZX tape file: the tape header's fields without flag and checksum, then the stream.
//
//   0    4    "ZXF1"
//   4    1    0x03, code file
//   5    10   name
//   15   2    data length
//   17   2    0x84B7
//   19   2    0x06A7
//   21        record stream
namespace xzx {
inline constexpr std::string_view SIGNATURE = "ZXF1";
inline constexpr std::size_t TYPE_AT = 4;
inline constexpr std::size_t NAME_AT = TYPE_AT + tape_header::NAME_AT;
inline constexpr std::size_t DATA_LENGTH_AT = TYPE_AT + tape_header::DATA_LENGTH_AT;
inline constexpr std::size_t PARAM_1_AT = TYPE_AT + tape_header::PARAM_1_AT;
inline constexpr std::size_t PARAM_2_AT = TYPE_AT + tape_header::PARAM_2_AT;
inline constexpr std::size_t HEADER_SIZE = TYPE_AT + tape_header::SIZE;
inline constexpr std::size_t FIRST_RECORD_AT = HEADER_SIZE;
static_assert(NAME_AT == 5 && DATA_LENGTH_AT == 15 && PARAM_1_AT == 17 && PARAM_2_AT == 19 && HEADER_SIZE == 21);
inline constexpr stream_layout STREAM = {DATA_LENGTH_AT, FIRST_RECORD_AT, length_itself, false};
}  // namespace xzx
