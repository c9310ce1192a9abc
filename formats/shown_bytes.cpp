#include "shown_bytes.h"

#include <cstdlib>
#include <cstring>

namespace {

// The copies shown_typed made last, each grown to the longest it has held and
// kept for the process, so that repeated messages cost no new memory.
struct shown_copy {
    char* text;
    std::size_t room;
};
shown_copy copies[8];
std::size_t next_copy;

bool shows_as_typed(std::span<const std::uint8_t> bytes)
{
    for (std::size_t i = 0; i < bytes.size();) {
        const std::size_t length = typed_character_length(bytes, i);
        if (length == 0)
            return false;
        i += length;
    }
    return true;
}

}  // namespace

const char* shown_typed(const char* typed)
{
    const std::span<const std::uint8_t> bytes{reinterpret_cast<const std::uint8_t*>(typed), std::strlen(typed)};
    if (shows_as_typed(bytes))
        return typed;
    shown_copy& copy = copies[next_copy];
    next_copy = (next_copy + 1) % (sizeof copies / sizeof copies[0]);
    const std::size_t room = shown_size(bytes.size());
    if (copy.room < room) {
        void* grown = std::realloc(copy.text, room);
        if (grown == nullptr)
            return "(a name that there is no memory to show)";
        copy.text = static_cast<char*>(grown);
        copy.room = room;
    }
    show_typed_bytes(bytes, copy.text);
    return copy.text;
}
