// Standard input, cleaned a line at a time into source line records, each
// echoed as it is written.
#pragma once

#include "byte_io.h"
#include "container_writer.h"
#include "record.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <span>

namespace srcpack {

extern std::FILE* text_input;   // standard input
extern std::FILE* echo_output;  // standard error, where each record's text is echoed
extern std::uint8_t record_buffer[record::MAX_SIZE];

// A record in record_buffer and where it comes from; 16 bytes, which a call
// returns in two registers.
struct piece {
    unsigned size;  // the record's bytes; 0 when the input has ended
    unsigned line;  // the input line, counted from 1
    unsigned part;  // 0 for the line's first record, 1 for its second, ...
    std::uint16_t statements;  // on the second record of a line split into statements: how many; else 0
    bool quoted_semicolon;     // its comment begins at ';' between apostrophes: LD A,';'
    bool cut;                  // the line is cut just before it, wherever the 79th byte fell
};

void read_text_from(std::FILE* input);  // standard input unless a test says otherwise
// keep_comments (-c): a comment is copied as it stands, not dropped.
piece encode_piece(unsigned number, bool keep_comments);
// Appends the record to the output and echoes its text to echo, unless null
// (-q). Inline, so that the loop of records keeps echo where it is.
inline std::size_t write_record(std::size_t size, std::FILE* echo)
{
    append_to_stream(std::span(record_buffer, size));
    if (echo == nullptr)
        return size;
    if (size > record::size_of(0))
        write_bytes(echo, record_buffer + record::LINE_NUMBER_SIZE, size - record::size_of(0));
    write_byte(echo, '\n');
    return size;
}

}  // namespace srcpack
