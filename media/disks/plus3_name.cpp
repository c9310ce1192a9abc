// +3 DOS file names: [USER:]NAME[.TYPE] as typed, and NAME.TYPE as listed.
#include "plus3_directory.h"
#include "plus3_entries.h"

#include "shown_bytes.h"

#include <algorithm>
#include <string_view>

namespace {

// What a name may not hold besides control bytes and bytes past 0x7E: a blank,
// and the characters +3 DOS gives a meaning.
constexpr std::string_view NOT_IN_A_NAME = " <>.,;:=?*[]";
constexpr std::string_view FORBIDDEN = NOT_IN_A_NAME.substr(1);

}  // namespace

medium_fault parse_plus3_name(std::string_view text, plus3_name& name, unsigned max_user)
{
    name = {};
    std::fill(std::begin(name.field), std::end(name.field), ' ');
    if (const std::size_t colon = text.find(':'); colon != std::string_view::npos) {
        const std::string_view user(text.data(), colon);
        unsigned value = 0;
        for (const char c : user)
            value = c >= '0' && c <= '9' && value <= max_user ? value * 10 + static_cast<unsigned>(c - '0') : max_user + 1;
        if (user.empty() || value > max_user)
            return describe_fault("user area must be 0 to %u", max_user);
        name.user = static_cast<std::uint8_t>(value);
        text.remove_prefix(colon + 1);
    }
    const std::size_t dot = text.find('.');
    // (no substr: its range check would bring in the C++ runtime)
    const bool typed = dot != std::string_view::npos;
    const std::string_view base(text.data(), typed ? dot : text.size());
    const std::string_view type = typed ? std::string_view(text.data() + dot + 1, text.size() - dot - 1) : std::string_view();
    if (base.empty() || base.size() > cpm_entry::NAME_SIZE)
        return describe_fault("the name must be 1 to 8 characters");
    if (base[0] == '#')  // #N chooses the file at place N
        return describe_fault("'#' is not allowed at the start of a file name");
    for (const std::string_view part : {base, type})
        for (const char c : part) {
            const auto byte = static_cast<unsigned char>(c);
            if (byte <= ' ' || byte >= 0x7F)
                return describe_fault("byte 0x%02X is not allowed in a file name", byte);
            if (FORBIDDEN.find(c) != std::string_view::npos)
                return describe_fault("'%c' is not allowed in a file name", c);
        }
    if (type.size() > cpm_entry::TYPE_SIZE)
        return describe_fault("the type must be at most 3 characters");
    for (std::size_t i = 0; i < base.size(); ++i)
        name.field[i] = static_cast<std::uint8_t>(base[i] >= 'a' && base[i] <= 'z' ? base[i] - 'a' + 'A' : base[i]);
    for (std::size_t i = 0; i < type.size(); ++i)
        name.field[cpm_entry::NAME_SIZE + i] =
            static_cast<std::uint8_t>(type[i] >= 'a' && type[i] <= 'z' ? type[i] - 'a' + 'A' : type[i]);
    return {};
}

// Padding is trimmed from each part; a byte that a name may not hold shows as
// \xHH, so that a blank or a dot inside a part never makes two names alike.
shown_name show_plus3_name(const plus3_name& name)
{
    const auto trimmed = [&name](std::size_t from, std::size_t size) {
        while (size > 0 && name.field[from + size - 1] == ' ')
            --size;
        return std::span<const std::uint8_t>(name.field + from, size);
    };
    const std::span<const std::uint8_t> base = trimmed(0, cpm_entry::NAME_SIZE);
    const std::span<const std::uint8_t> type = trimmed(cpm_entry::NAME_SIZE, cpm_entry::TYPE_SIZE);
    shown_name shown{};
    std::size_t at = show_bytes(base, shown.text, NOT_IN_A_NAME);
    if (!type.empty()) {
        shown.text[at++] = '.';
        show_bytes(type, shown.text + at, NOT_IN_A_NAME);
    }
    return shown;
}

// As +3 DOS compares names: without regard to case.
bool same_plus3_name(const plus3_name& a, const plus3_name& b)
{
    const auto upper = [](std::uint8_t c) { return c >= 'a' && c <= 'z' ? static_cast<std::uint8_t>(c - 'a' + 'A') : c; };
    if (a.user != b.user)
        return false;
    for (std::size_t i = 0; i < NAME_FIELD_SIZE; ++i)
        if (upper(a.field[i]) != upper(b.field[i]))
            return false;
    return true;
}
