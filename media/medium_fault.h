// What is wrong with a medium, one type for every medium and its readers.
#pragma once

#include "printf_like.h"

// A line of text without its line feed; empty when nothing is wrong.
struct medium_fault {
    char text[128] = {};
    bool found() const { return text[0] != '\0'; }
};

[[PRINTF_LIKE(1, 2)]] medium_fault describe_fault(const char* format, ...);
