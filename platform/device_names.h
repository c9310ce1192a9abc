// The names that Windows takes for a device rather than a file, on every
// system: a name that is one here is no portable name anywhere.
#pragma once

#include <string_view>

// A device's own name, in any case: CON, PRN, AUX, NUL, CONIN$, CONOUT$,
// COM0-COM9 and LPT0-LPT9, their digit also a superscript 1, 2 or 3 in UTF-8.
bool is_device_name(std::string_view name);

// Whether one part of a path names a device: Windows reads a name only as far
// as its first dot, and blanks and dots at its end are no part of it, so that
// "nul.tap", "Con .x.asm" and "COM1. " are devices.
bool names_windows_device(std::string_view segment);
