/*
 * Keeps the files a medium's reader finds in a growing array, or hands each to the list's taker,
 * and frees that storage and empties the list on release.
 */
#include "medium_files.h"

#include "gens_source.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>

bool add_medium_file(medium_files& list, const medium_file& file)
{
    // The count goes up before the call, so the taker gets places from 1 although nothing is
    // stored.
    if (list.take != nullptr)
        return list.take(list.context, file, ++list.count);
    if (list.count == list.capacity) {
        const std::size_t capacity = list.capacity == 0 ? 16 : 2 * list.capacity;
        // The result gets its own pointer because a failed realloc leaves the old array allocated,
        // and the list must still hold it for release.
        void* grown = std::realloc(list.files, capacity * sizeof(medium_file));
        if (grown == nullptr) {
            set_medium_fault(list, "no memory for the list of its files");
            return false;
        }
        list.files = static_cast<medium_file*>(grown);
        list.capacity = capacity;
    }
    list.files[list.count++] = file;
    return true;
}

medium_fault describe_fault(const char* format, ...)
{
    medium_fault fault;
    std::va_list args;
    va_start(args, format);
    std::vsnprintf(fault.text, sizeof fault.text, format, args);
    va_end(args);
    return fault;
}

void set_medium_fault(medium_files& list, const char* format, ...)
{
    std::va_list args;
    va_start(args, format);
    std::vsnprintf(list.fault.text, sizeof list.fault.text, format, args);
    va_end(args);
}

void release_medium_files(medium_files& list)
{
    std::free(list.files);
    std::free(list.made);
    list = medium_files{};
}

bool holds_gens_source(const medium_file& file)
{
    // The size test must come before first(), which may not be asked for more bytes than records
    // holds.
    return file.complete && !file.recorded && !file.never_source && file.records.size() >= file.length
           && is_gens_source(file.records.first(file.length));
}

bool is_gens_source_file(const medium_file& file) { return file.gens_source || holds_gens_source(file); }
