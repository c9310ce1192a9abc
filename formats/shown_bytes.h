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
