// Recognition of the media by the signatures their first bytes carry, one
// table for all of them. A file that matches none is one of the plain
// containers, told apart by its first word.
#pragma once

#include "dsk_layouts.h"
#include "tape_layouts.h"

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

enum medium_kind : std::uint8_t {
    MEDIUM_PLAIN,  // +3 DOS, XZX or TAP, as the first word says
    MEDIUM_TZX,
    MEDIUM_PZX,
    MEDIUM_CSW,    // recordings of the signal
    MEDIUM_WAV,
    MEDIUM_DSK,    // a +3 disk image, standard or extended layout
};

struct signature {
    medium_kind kind;
    const char* word;  // the kind word on standard error
    bool recording;    // signal rather than bytes
    std::string_view first;             // at offset 0
    std::size_t second_at = 0;
    std::string_view second = {};       // a second piece at second_at, when there is one
};

inline constexpr signature SIGNATURES[] = {
    {MEDIUM_TZX, "TZX\n", false, tzx::SIGNATURE},
    {MEDIUM_PZX, "PZX\n", false, pzx::SIGNATURE},
    {MEDIUM_CSW, "CSW\n", true, "Compressed Square Wave\x1A"},
    {MEDIUM_WAV, "WAV\n", true, "RIFF", 8, "WAVE"},
    {MEDIUM_DSK, "+3 disk\n", false, dsk::STANDARD_MATCH},
    {MEDIUM_DSK, "+3 disk\n", false, dsk::EXTENDED_MATCH},
};

// The most first bytes any signature needs.
inline constexpr std::size_t RECOGNITION_SIZE = 23;
static_assert(std::string_view("Compressed Square Wave\x1A").size() == RECOGNITION_SIZE);

constexpr const signature* recognise_medium(std::span<const std::uint8_t> first_bytes)
{
    const auto holds = [first_bytes](std::size_t at, std::string_view piece) {
        if (first_bytes.size() < at + piece.size())
            return false;
        for (std::size_t i = 0; i < piece.size(); ++i)
            if (first_bytes[at + i] != static_cast<std::uint8_t>(piece[i]))
                return false;
        return true;
    };
    for (const signature& s : SIGNATURES)
        if (holds(0, s.first) && holds(s.second_at, s.second))
            return &s;
    return nullptr;
}
