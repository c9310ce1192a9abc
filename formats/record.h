// The source line record, GENS's unit of source:
//
//   offset  size  content
//   0       2     line number, low byte first
//   2       n     text, 0 <= n <= 79; fields separated by TAB
//   2 + n   1     0x0D, end of the record
//
// Records stand back to back; the container gives the length of the stream.
// A reader takes the first 0x0D after the line number as the end of a record.
#pragma once

#include <cstddef>
#include <cstdint>

namespace record {
inline constexpr std::size_t LINE_NUMBER_SIZE = 2;
inline constexpr std::size_t MAX_TEXT_SIZE = 79;
inline constexpr std::uint8_t END = 0x0D;
inline constexpr std::size_t MAX_SIZE = LINE_NUMBER_SIZE + MAX_TEXT_SIZE + 1;
inline constexpr unsigned MAX_LINES = 32767;  // the most lines GENS handles

constexpr std::size_t size_of(std::size_t text_size) { return LINE_NUMBER_SIZE + text_size + 1; }
}  // namespace record

// The only bytes of text that mean anything; all others pass through unchanged.
// A line ends at LF, CR LF or a lone CR.
namespace text {
inline constexpr std::uint8_t TAB = 0x09;
inline constexpr std::uint8_t LF = 0x0A;
inline constexpr std::uint8_t CR = 0x0D;
inline constexpr std::uint8_t SPACE = 0x20;
inline constexpr std::uint8_t QUOTE = 0x22;
inline constexpr std::uint8_t APOSTROPHE = 0x27;  // opens no string
inline constexpr std::uint8_t SEMICOLON = 0x3B;

// Byte order marks that may open the text: UTF-8's is dropped, UTF-16's refused.
inline constexpr std::uint8_t UTF8_MARK[] = {0xEF, 0xBB, 0xBF};
inline constexpr std::uint8_t UTF16_LE_MARK[] = {0xFF, 0xFE};
inline constexpr std::uint8_t UTF16_BE_MARK[] = {0xFE, 0xFF};
}  // namespace text
