// Layouts of the tape images: TAP blocks, the TZX header and its blocks'
// length rules, the PZX blocks. All numbers little-endian.
#pragma once

#include "containers.h"

#include <cstddef>
#include <cstdint>
#include <string_view>

// A ROM-style tape block, as TAP, TZX and PZX all carry it: flag, body, XOR of both.
// A header block (flag 0x00, 19 bytes in all) holds the tape header's fields
// (tape_header in formats/containers.h) from offset 1:
//
//   0    1    flag 0x00
//   1    17   type, name, data length, parameters 1 and 2
//   18   1    XOR of bytes 0 to 17
namespace rom_block {
inline constexpr std::size_t FLAG_AT = 0;
inline constexpr std::uint8_t HEADER_FLAG = 0x00;
inline constexpr std::uint8_t DATA_FLAG = 0xFF;
inline constexpr std::size_t TYPE_AT = 1;
inline constexpr std::size_t FLAG_SIZE = 1;
inline constexpr std::size_t CHECKSUM_SIZE = 1;
inline constexpr std::size_t HEADER_SIZE = TYPE_AT + tape_header::SIZE + CHECKSUM_SIZE;
inline constexpr std::uint8_t LAST_TYPE = 3;  // the ROM's types are 0 to 3
static_assert(HEADER_SIZE == 19 && TYPE_AT == FLAG_AT + FLAG_SIZE);
static_assert(HEADER_SIZE == tap::HEADER_BLOCK_LENGTH && TYPE_AT + tap::HEADER_FLAG_AT == tap::TYPE_AT);
}  // namespace rom_block

// TAP: blocks only, each a 16-bit length and that many bytes of a ROM-style block.
namespace tap_block {
inline constexpr std::size_t LENGTH_SIZE = 2;
}  // namespace tap_block

// TZX: a 10-byte header, then blocks, each an ID byte and a body.
//
//   0    7    "ZXTape!"
//   7    1    0x1A
//   8    1    major version (1)
//   9    1    minor version
//   10        blocks
//
// A body is a fixed part, which may end in a length field, and then that
// length times a unit of further bytes. tzx_rules holds every ID the format
// has defined up to version 1.20, the deprecated ones included.
namespace tzx {
inline constexpr std::string_view SIGNATURE = "ZXTape!\x1A";
inline constexpr std::size_t MAJOR_AT = 8;
inline constexpr std::size_t HEADER_SIZE = 10;
inline constexpr std::uint8_t MAJOR = 1;
static_assert(SIGNATURE.size() == MAJOR_AT);

inline constexpr std::uint8_t STANDARD_SPEED = 0x10;  // pause, length, bytes
inline constexpr std::uint8_t TURBO_SPEED = 0x11;     // timings, length, bytes
inline constexpr std::uint8_t PURE_TONE = 0x12;
inline constexpr std::uint8_t PULSE_SEQUENCE = 0x13;
inline constexpr std::uint8_t PURE_DATA = 0x14;       // timings, length, bytes
inline constexpr std::uint8_t DIRECT_RECORDING = 0x15;
inline constexpr std::uint8_t C64_ROM_DATA = 0x16;    // deprecated
inline constexpr std::uint8_t C64_TURBO_DATA = 0x17;  // deprecated
inline constexpr std::uint8_t CSW_RECORDING = 0x18;
inline constexpr std::uint8_t GENERALISED_DATA = 0x19;
inline constexpr std::uint8_t PAUSE = 0x20;
inline constexpr std::uint8_t GROUP_START = 0x21;
inline constexpr std::uint8_t GROUP_END = 0x22;
inline constexpr std::uint8_t JUMP = 0x23;
inline constexpr std::uint8_t LOOP_START = 0x24;
inline constexpr std::uint8_t LOOP_END = 0x25;
inline constexpr std::uint8_t CALL_SEQUENCE = 0x26;
inline constexpr std::uint8_t RETURN = 0x27;
inline constexpr std::uint8_t SELECT_BLOCK = 0x28;
inline constexpr std::uint8_t STOP_IF_48K = 0x2A;
inline constexpr std::uint8_t SIGNAL_LEVEL = 0x2B;
inline constexpr std::uint8_t TEXT = 0x30;
inline constexpr std::uint8_t MESSAGE = 0x31;
inline constexpr std::uint8_t ARCHIVE_INFO = 0x32;
inline constexpr std::uint8_t HARDWARE_TYPE = 0x33;
inline constexpr std::uint8_t EMULATION_INFO = 0x34;  // deprecated
inline constexpr std::uint8_t CUSTOM_INFO = 0x35;
inline constexpr std::uint8_t SNAPSHOT = 0x40;        // deprecated
inline constexpr std::uint8_t KANSAS_CITY = 0x4B;
inline constexpr std::uint8_t GLUE = 0x5A;            // the rest of a joined tape's header
inline constexpr std::size_t GLUE_MAJOR_AT = MAJOR_AT - 1;  // in the glue block's body
static_assert(GLUE_MAJOR_AT < 9);

// What a block holds, beyond its length.
enum block_content : std::uint8_t {
    CONTROL,  // timing, structure or text: no file's bytes
    BYTES,    // a ROM-style block: flag, body, checksum
    SIGNAL,   // a recording or generalised data: a loader's job to decode
};

struct block_rule {
    std::uint8_t id;
    std::uint8_t fixed_size;   // bytes of the body before its variable part
    std::uint8_t length_at;    // the length field's offset in the fixed part
    std::uint8_t length_size;  // 0: no variable part
    std::uint8_t unit;         // bytes per count of the length field
    block_content content;
};

// The C64 blocks' length is taken as the rest of their body, as the format's
// own text has it for the blocks whose body starts with a 32-bit length.
inline constexpr block_rule RULES[] = {
    {STANDARD_SPEED, 4, 2, 2, 1, BYTES},      // pause, n, n bytes
    {TURBO_SPEED, 18, 15, 3, 1, BYTES},       // 6 timings, used bits, pause, n24, n bytes
    {PURE_TONE, 4, 0, 0, 0, CONTROL},         // pulse length, pulses
    {PULSE_SEQUENCE, 1, 0, 1, 2, CONTROL},    // n, n pulse lengths
    {PURE_DATA, 10, 7, 3, 1, BYTES},          // 2 timings, used bits, pause, n24, n bytes
    {DIRECT_RECORDING, 8, 5, 3, 1, SIGNAL},   // T-states per sample, pause, used bits, n24, samples
    {C64_ROM_DATA, 4, 0, 4, 1, SIGNAL},
    {C64_TURBO_DATA, 4, 0, 4, 1, SIGNAL},
    {CSW_RECORDING, 4, 0, 4, 1, SIGNAL},
    {GENERALISED_DATA, 4, 0, 4, 1, SIGNAL},
    {PAUSE, 2, 0, 0, 0, CONTROL},
    {GROUP_START, 1, 0, 1, 1, CONTROL},
    {GROUP_END, 0, 0, 0, 0, CONTROL},
    {JUMP, 2, 0, 0, 0, CONTROL},
    {LOOP_START, 2, 0, 0, 0, CONTROL},
    {LOOP_END, 0, 0, 0, 0, CONTROL},
    {CALL_SEQUENCE, 2, 0, 2, 2, CONTROL},
    {RETURN, 0, 0, 0, 0, CONTROL},
    {SELECT_BLOCK, 2, 0, 2, 1, CONTROL},
    {STOP_IF_48K, 4, 0, 4, 1, CONTROL},
    {SIGNAL_LEVEL, 4, 0, 4, 1, CONTROL},
    {TEXT, 1, 0, 1, 1, CONTROL},
    {MESSAGE, 2, 1, 1, 1, CONTROL},           // time, n, n bytes
    {ARCHIVE_INFO, 2, 0, 2, 1, CONTROL},
    {HARDWARE_TYPE, 1, 0, 1, 3, CONTROL},
    {EMULATION_INFO, 8, 0, 0, 0, CONTROL},
    {CUSTOM_INFO, 20, 16, 4, 1, CONTROL},     // 16 bytes of id, n, n bytes
    {SNAPSHOT, 4, 1, 3, 1, CONTROL},          // type, n24, n bytes
    {KANSAS_CITY, 4, 0, 4, 1, SIGNAL},
    {GLUE, 9, 0, 0, 0, CONTROL},
};

constexpr const block_rule* rule_of(std::uint8_t id)
{
    for (const block_rule& rule : RULES)
        if (rule.id == id)
            return &rule;
    return nullptr;
}
static_assert(rule_of(STANDARD_SPEED)->fixed_size == 2 + 2);
static_assert(rule_of(TURBO_SPEED)->fixed_size == 6 * 2 + 1 + 2 + 3);
static_assert(rule_of(PURE_DATA)->fixed_size == 2 * 2 + 1 + 2 + 3);
static_assert(rule_of(0x4A) == nullptr);
}  // namespace tzx

// PZX: blocks only, each a 4-byte tag, a 32-bit length and that many bytes.
// The first is PZXT (u8 major, u8 minor, info strings). A DATA body:
//
//   0    4    bits: bit 31 the initial level, the rest the number of bits
//   4    2    tail pulse
//   6    1    p0, pulses of a 0 bit
//   7    1    p1, pulses of a 1 bit
//   8         p0 + p1 16-bit pulse lengths, then ceil(bits / 8) bytes of data
namespace pzx {
inline constexpr std::string_view SIGNATURE = "PZXT";
inline constexpr std::size_t TAG_SIZE = 4;
inline constexpr std::size_t LENGTH_AT = 4;
inline constexpr std::size_t BLOCK_HEADER_SIZE = 8;
inline constexpr std::string_view HEADER_TAG = "PZXT";
inline constexpr std::string_view DATA_TAG = "DATA";
inline constexpr std::string_view PULSES_TAG = "PULS";
inline constexpr std::size_t MAJOR_AT = 0;          // in the PZXT body
inline constexpr std::size_t VERSION_SIZE = 2;      // major, minor
inline constexpr std::uint8_t MAJOR = 1;
inline constexpr std::size_t BITS_AT = 0;           // in the DATA body
inline constexpr std::uint32_t BIT_COUNT_MASK = 0x7FFFFFFF;
inline constexpr std::size_t ZERO_PULSES_AT = 6;
inline constexpr std::size_t ONE_PULSES_AT = 7;
inline constexpr std::size_t PULSE_LENGTHS_AT = 8;
inline constexpr std::size_t PULSE_SIZE = 2;
static_assert(LENGTH_AT == TAG_SIZE && BLOCK_HEADER_SIZE == LENGTH_AT + 4);
}  // namespace pzx
