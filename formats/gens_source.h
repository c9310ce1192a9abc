// GENS source known by its contents, whatever header it travels under: from
// its first byte to its last, one or more records, their line numbers in
// 1-32767 and strictly ascending (the first need not be 1), no text byte below
// a space but TAB. Bytes 0x80-0xFF are text: GENS strings hold the Spectrum's
// graphics characters. A BASIC program fails (its lines' length words and
// number marks hold 0x00), and so does machine code, all but by chance.
#pragma once

#include "bytes.h"
#include "record.h"

#include <cstddef>
#include <cstdint>
#include <span>

// A byte a record's text may hold.
constexpr bool is_source_text(std::uint8_t b) { return b >= text::SPACE || b == text::TAB; }

constexpr bool is_gens_source(std::span<const std::uint8_t> data)
{
    unsigned previous = 0;
    std::size_t at = 0;
    while (at < data.size()) {
        if (data.size() - at < record::size_of(0))
            return false;
        const unsigned number = load_word(data.subspan(at));
        if (number <= previous || number > record::MAX_LINES)
            return false;
        previous = number;
        for (at += record::LINE_NUMBER_SIZE; data[at] != record::END; ++at)
            if (!is_source_text(data[at]) || at + 1 == data.size())
                return false;
        ++at;
    }
    return previous != 0;
}
