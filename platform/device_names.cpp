/*
 * A path segment is cut down to its stem, which is then matched, ASCII case aside, against fixed
 * names and numbered ports.
 */
#include "device_names.h"

namespace {

// Only name is folded to capitals, so device must already be in them.
bool same_letters(std::string_view name, std::string_view device)
{
    if (name.size() != device.size())
        return false;
    for (std::size_t i = 0; i < name.size(); ++i) {
        const char c = name[i] >= 'a' && name[i] <= 'z' ? static_cast<char>(name[i] - 'a' + 'A') : name[i];
        if (c != device[i])
            return false;
    }
    return true;
}

bool is_port_number(std::string_view digit)
{
    return (digit.size() == 1 && digit[0] >= '0' && digit[0] <= '9') || digit == "\xC2\xB9" || digit == "\xC2\xB2"
           || digit == "\xC2\xB3";
}

}  // namespace

bool is_device_name(std::string_view name)
{
    for (const std::string_view device : {"CON", "PRN", "AUX", "NUL", "CONIN$", "CONOUT$"})
        if (same_letters(name, device))
            return true;
    // The rest may be two bytes, a superscript digit in UTF-8; "COM10" leaves "10", which is no
    // port.
    return name.size() >= 4 && (same_letters(name.substr(0, 3), "COM") || same_letters(name.substr(0, 3), "LPT"))
           && is_port_number(name.substr(3));
}

bool names_windows_device(std::string_view segment)
{
    // Without a dot, find gives npos and substr keeps the whole segment.
    std::string_view name = segment.substr(0, segment.find('.'));
    while (!name.empty() && (name.back() == ' ' || name.back() == '.'))
        name.remove_suffix(1);
    return is_device_name(name);
}
