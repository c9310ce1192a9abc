// Bytes read from a medium (a tape or disk file's name) as they may reach a
// terminal, in a message or a listing: 0x20 to 0x7E pass, and every other
// byte, the backslash itself included, shows as \xHH. So no control byte,
// and no 0x9B (a control sequence on 8-bit terminals), ever passes, and two
// different names never look the same.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

// What show_bytes writes for n bytes at most, its final 0 included.
constexpr std::size_t shown_size(std::size_t n) { return 4 * n + 1; }

// Writes the bytes as shown, ended by a 0, into out, which holds shown_size(bytes.size());
// a byte of also_escaped shows as \xHH too. Returns the length written, the 0 left out.
constexpr std::size_t show_bytes(std::span<const std::uint8_t> bytes, char* out, std::string_view also_escaped = {})
{
    constexpr char HEX[] = "0123456789ABCDEF";
    std::size_t at = 0;
    for (const std::uint8_t b : bytes) {
        if (b >= 0x20 && b <= 0x7E && b != '\\' && also_escaped.find(static_cast<char>(b)) == std::string_view::npos) {
            out[at++] = static_cast<char>(b);
        } else {
            out[at++] = '\\';
            out[at++] = 'x';
            out[at++] = HEX[b >> 4];
            out[at++] = HEX[b & 0xF];
        }
    }
    out[at] = '\0';
    return at;
}

// A name of up to 13 bytes as shown: show_name(bytes).text.
struct shown_name {
    char text[shown_size(13)];
};

constexpr shown_name show_name(std::span<const std::uint8_t> bytes, std::string_view also_escaped = {})
{
    shown_name shown{};
    show_bytes(bytes.first(bytes.size() < 13 ? bytes.size() : 13), shown.text, also_escaped);
    return shown;
}

static_assert(std::string_view(show_name(std::span<const std::uint8_t>()).text).empty());

// The length of the character of valid UTF-8 that begins at bytes[at], or 0
// where none does or it is a control: 0x00 to 0x1F, 0x7F, and the C1 controls
// U+0080 to U+009F (C2 80 to C2 9F). No overlong form, no surrogate, nothing
// beyond U+10FFFF.
constexpr std::size_t typed_character_length(std::span<const std::uint8_t> bytes, std::size_t at)
{
    const std::uint8_t b = bytes[at];
    std::size_t length = 0;
    std::uint8_t low = 0x80, high = 0xBF;  // the range of its second byte
    if (b >= 0x20 && b < 0x7F) {
        return 1;
    } else if (b >= 0xC2 && b <= 0xDF) {
        length = 2;
        low = b == 0xC2 ? 0xA0 : 0x80;
    } else if (b >= 0xE0 && b <= 0xEF) {
        length = 3;
        low = b == 0xE0 ? 0xA0 : 0x80;
        high = b == 0xED ? 0x9F : 0xBF;
    } else if (b >= 0xF0 && b <= 0xF4) {
        length = 4;
        low = b == 0xF0 ? 0x90 : 0x80;
        high = b == 0xF4 ? 0x8F : 0xBF;
    }
    if (length == 0 || bytes.size() - at < length)
        return 0;
    for (std::size_t k = 1; k < length; ++k)
        if (bytes[at + k] < (k == 1 ? low : 0x80) || bytes[at + k] > (k == 1 ? high : 0xBF))
            return 0;
    return length;
}

// Bytes typed on the command line (a path, a name to choose a file by, -n's
// name) as a message shows them: what the user typed reads as typed, é.tap as
// é.tap and a Windows path with its backslashes, but a control byte and every
// byte that is not part of a character of valid UTF-8 show as \xHH, so that no
// path sends the terminal a control sequence. (-t's fields, which scripts read,
// and names from media keep show_bytes.) Writes at most shown_size(bytes.size())
// bytes, ended by a 0; returns the length written, the 0 left out.
constexpr std::size_t show_typed_bytes(std::span<const std::uint8_t> bytes, char* out)
{
    constexpr char HEX[] = "0123456789ABCDEF";
    std::size_t at = 0;
    for (std::size_t i = 0; i < bytes.size();) {
        const std::size_t length = typed_character_length(bytes, i);
        if (length == 0) {
            out[at++] = '\\';
            out[at++] = 'x';
            out[at++] = HEX[bytes[i] >> 4];
            out[at++] = HEX[bytes[i] & 0xF];
            ++i;
        }
        for (const std::size_t end = i + length; i < end; ++i)
            out[at++] = static_cast<char>(bytes[i]);
    }
    out[at] = '\0';
    return at;
}

// A 0-ended string typed on the command line as show_typed_bytes shows it: the
// string itself where it shows as typed, else a copy, which stays until eight
// more calls have made copies (so that one message may show several).
const char* shown_typed(const char* typed);
