// Paths on Windows. Inside the programs a path is UTF-8, as on POSIX systems;
// at the edge it becomes the UTF-16 path the wide calls take, exactly the
// one typed, made absolute and prefixed \\?\ so that long paths work. Names
// that the system would take for a device or a stream are told apart first.
#pragma once

#ifdef _WIN32

#include <string>

// UTF-8 to UTF-16 and back; false for bytes (or units) that are no text, which
// no conversion may replace by a look-alike.
bool widen(const char* utf8, std::wstring& wide);
bool narrow(const wchar_t* wide, std::string& utf8);

// A device named as one: a device's name alone (NUL, con, COM1), with a colon
// (NUL:), or \\.\NAME. A \\.\ path of a drive's file (\\.\Z:\x.tap) names that file.
bool names_device_as_asked(const char* path);

// A path whose last part the system turns into a device (names_windows_device):
// a device's name with an extension or trailing dots and blanks, in any folder.
bool names_device(const char* path);

// A path with a colon after its drive, other than a device named as one: a
// stream of a file, on NTFS.
bool names_stream(const char* path);

// The \\?\ form of a full path (as GetFullPathNameW gives it): \\?\C:\..., \\?\UNC\server\share\...
std::wstring long_path_of(const std::wstring& full);

// The path as the wide calls should open it: a device as asked stays as it is,
// any other becomes its full \\?\ form. False where it cannot be converted.
bool system_path(const char* path, std::wstring& wide);

#endif
