/*
 * Tells apart Windows paths that name a device, a stream or a file, and converts paths between
 * UTF-8 and UTF-16. system_path prepares a path for the wide calls: it widens it, keeps a device
 * asked for by name as it is, and gives any other path its absolute form with the prefix from
 * long_path_of. names_device and names_stream first rule out what names_device_as_asked accepts,
 * so neither reports such a path. No state is kept between calls.
 */
#include "windows_paths.h"

#include "device_names.h"

#include <cstring>
#include <string_view>
#include <windows.h>

namespace {

std::string_view last_part(std::string_view path)
{
    const std::size_t slash = path.find_last_of("\\/");
    if (slash != std::string_view::npos)
        path.remove_prefix(slash + 1);
    else if (path.size() >= 2 && path[1] == ':')
        path.remove_prefix(2);  // C:NUL.tap
    return path;
}

bool has_prefix(std::string_view path, std::string_view prefix)
{
    if (path.size() < prefix.size())
        return false;
    // A backslash in the prefix also matches a slash in the path, so //./NUL counts as \\.\NUL.
    for (std::size_t i = 0; i < prefix.size(); ++i)
        if (path[i] != prefix[i] && !(prefix[i] == '\\' && path[i] == '/'))
            return false;
    return true;
}

// After \\.\: a drive and a path on it (Z:\x.tap, also Z:/x.tap) or a
// share's (UNC\server\share\x.tap) names a file as any other path does;
// anything else (NUL, COM1, Z: alone, pipe\x) is a device.
bool names_file_on_a_volume(std::string_view rest)
{
    const bool drive = rest.size() >= 3 && ((rest[0] >= 'A' && rest[0] <= 'Z') || (rest[0] >= 'a' && rest[0] <= 'z'))
                       && rest[1] == ':' && (rest[2] == '\\' || rest[2] == '/');
    return drive || has_prefix(rest, "UNC\\");
}

}  // namespace

bool widen(const char* utf8, std::wstring& wide)
{
    wide.clear();
    if (*utf8 == '\0')
        return true;
    // The length -1 makes the count include the terminating null: "a.b" gives 4, and the last
    // resize drops it to 3.
    const int n = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, utf8, -1, nullptr, 0);
    if (n <= 0)
        return false;
    wide.resize(static_cast<std::size_t>(n));
    MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, utf8, -1, wide.data(), n);
    wide.resize(static_cast<std::size_t>(n - 1));
    return true;
}

bool narrow(const wchar_t* wide, std::string& utf8)
{
    utf8.clear();
    if (*wide == L'\0')
        return true;
    const int n = WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, wide, -1, nullptr, 0, nullptr, nullptr);
    if (n <= 0)
        return false;
    utf8.resize(static_cast<std::size_t>(n));
    WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, wide, -1, utf8.data(), n, nullptr, nullptr);
    utf8.resize(static_cast<std::size_t>(n - 1));
    return true;
}

bool names_device_as_asked(const char* path)
{
    std::string_view p(path);
    if (has_prefix(p, "\\\\.\\"))
        return p.size() > 4 && !names_file_on_a_volume(p.substr(4));
    if (p.ends_with(':'))  // NUL: and CON:, as DOS wrote them
        p.remove_suffix(1);
    return is_device_name(p);
}

bool names_device(const char* path)
{
    if (names_device_as_asked(path))
        return false;
    if (names_windows_device(last_part(path)))
        return true;
    // and whatever else the system itself takes for a device
    std::wstring wide;
    wchar_t full[16];  // \\.\CONOUT$ and the like: a longer full path is no device
    if (!widen(path, wide) || wide.empty())
        return false;
    // When the buffer is too small the call returns the size it needs, so at n >= 16 full holds no
    // usable path and must not be read.
    const DWORD n = GetFullPathNameW(wide.c_str(), 16, full, nullptr);
    if (n <= 4 || n >= 16 || std::wstring_view(full, 4) != L"\\\\.\\")
        return false;
    std::string rest;
    return !narrow(full + 4, rest) || !names_file_on_a_volume(rest);
}

bool names_stream(const char* path)
{
    if (names_device_as_asked(path))
        return false;
    std::string_view p(path);
    if (has_prefix(p, "\\\\?\\") || has_prefix(p, "\\\\.\\"))
        p.remove_prefix(4);
    // The drive's own colon goes first, so C:x.tap has none left while C:x.tap:s still does.
    if (p.size() >= 2 && p[1] == ':' && ((p[0] >= 'A' && p[0] <= 'Z') || (p[0] >= 'a' && p[0] <= 'z')))
        p.remove_prefix(2);
    return p.find(':') != std::string_view::npos;
}

std::wstring long_path_of(const std::wstring& full)
{
    // Tested before the share case, since these prefixes also begin with two backslashes.
    if (full.starts_with(L"\\\\?\\") || full.starts_with(L"\\\\.\\"))
        return full;
    // \\server\share\x becomes \\?\UNC\server\share\x.
    if (full.starts_with(L"\\\\"))
        return L"\\\\?\\UNC\\" + full.substr(2);
    return L"\\\\?\\" + full;
}

bool system_path(const char* path, std::wstring& wide)
{
    if (!widen(path, wide))
        return false;
    if (names_device_as_asked(path) || wide.empty())
        return true;
    const DWORD n = GetFullPathNameW(wide.c_str(), 0, nullptr, nullptr);
    if (n == 0)
        return false;
    std::wstring full(n, L'\0');
    // On success this count leaves out the null, unlike the first call's, so got >= n means the
    // path outgrew the buffer between the two calls.
    const DWORD got = GetFullPathNameW(wide.c_str(), n, full.data(), nullptr);
    if (got == 0 || got >= n)
        return false;
    full.resize(got);
    wide = long_path_of(full);
    return true;
}
