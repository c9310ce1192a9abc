// Inflating works over memory in one pass: bits come from a 64-bit buffer
// filled a byte at a time, each Huffman code of a block is a table built on
// the stack when the block starts, and matches copy from the output itself,
// which is the whole window.
#include "inflate.h"

#include "bytes.h"

#include <array>
#include <cstring>

namespace {

// zlib's header: CMF (method in the low nibble, log2 of the window less 8
// above it) and FLG (a check that makes CMF * 256 + FLG a multiple of 31, and
// the preset dictionary flag); the Adler-32 after the last block, high byte first.
constexpr unsigned DEFLATE_METHOD = 8;
constexpr unsigned LARGEST_WINDOW_INFO = 7;  // a window of 32K
constexpr unsigned PRESET_DICTIONARY = 0x20;
constexpr std::size_t HEADER_SIZE = 2;
constexpr std::size_t CHECK_SIZE = 4;

// deflate's block types, in the two bits after the last-block bit
enum block_type : unsigned { STORED_BLOCK, FIXED_BLOCK, DYNAMIC_BLOCK, RESERVED_BLOCK };
// a stored block's length and its complement, words from the next byte on
constexpr std::size_t STORED_LENGTHS_SIZE = 4;

constexpr unsigned MAX_CODE_BITS = 15;
constexpr unsigned FAST_BITS = 10;  // codes up to this long are found by one look-up
constexpr unsigned MAX_SYMBOLS = 288;
constexpr unsigned END_OF_BLOCK = 256;
constexpr unsigned FIRST_LENGTH = 257;
constexpr unsigned LENGTH_CODES = 29;    // lengths 3 to 258
constexpr unsigned DISTANCE_CODES = 30;  // distances 1 to 32768
constexpr unsigned CODE_LENGTH_CODES = 19;
// the most codes a dynamic block may announce: its 5-bit fields allow 288 and
// 32, but only these are defined, and zlib refuses the rest
constexpr unsigned MAX_LITERAL_CODES = FIRST_LENGTH + LENGTH_CODES;
constexpr unsigned MAX_DISTANCE_CODES = DISTANCE_CODES;

constexpr std::uint16_t LENGTH_BASE[LENGTH_CODES] = {3,  4,  5,  6,  7,  8,  9,  10, 11,  13,  15,  17,  19,  23, 27,
                                                            31, 35, 43, 51, 59, 67, 83, 99, 115, 131, 163, 195, 227, 258};
constexpr std::uint8_t LENGTH_EXTRA[LENGTH_CODES] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2,
                                                            2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0};
constexpr std::uint16_t DISTANCE_BASE[DISTANCE_CODES] = {
    1,   2,   3,   4,   5,   7,    9,    13,   17,   25,   33,   49,   65,    97,    129,
    193, 257, 385, 513, 769, 1025, 1537, 2049, 3073, 4097, 6145, 8193, 12289, 16385, 24577};
constexpr std::uint8_t DISTANCE_EXTRA[DISTANCE_CODES] = {0, 0, 0, 0, 1, 1, 2, 2,  3,  3,  4,  4,  5,  5,  6,
                                                                6, 7, 7, 8, 8, 9, 9, 10, 10, 11, 11, 12, 12, 13, 13};
// the order in which a dynamic block gives the lengths of the code length code
constexpr std::uint8_t CODE_LENGTH_ORDER[CODE_LENGTH_CODES] = {16, 17, 18, 0, 8,  7, 9,  6, 10, 5,
                                                                      11, 4,  12, 3, 13, 2, 14, 1, 15};
constexpr unsigned REPEAT_PREVIOUS = 16;  // 3 to 6 times, 2 bits
constexpr unsigned REPEAT_ZERO = 17;      // 3 to 10 times, 3 bits
constexpr unsigned REPEAT_ZERO_LONG = 18; // 11 to 138 times, 7 bits
static_assert(REPEAT_ZERO_LONG + 1 == CODE_LENGTH_CODES);

constexpr std::uint32_t ADLER_MODULUS = 65521;
constexpr std::size_t ADLER_RUN = 5552;  // the most bytes before the sums can overflow 32 bits

// The bits of the stream not yet used, the first in bit 0. Past the end of the
// stream the buffer fills with zero bits, counted, so that decoding runs
// without a test per bit and a code that needed them shows as padding used.
struct bit_reader {
    const std::uint8_t* at;   // the next byte not yet in hold
    const std::uint8_t* end;
    std::uint64_t hold = 0;
    unsigned held = 0;     // bits in hold
    unsigned padding = 0;  // of those, the zero bits from past the end
};

// A canonical Huffman code: codes up to FAST_BITS long by a table indexed by
// the next bits of input, longer ones by walking the lengths.
struct huffman_code {
    std::uint16_t fast[1u << FAST_BITS] = {};      // symbol << 4 | code length; 0: a longer code, or none
    std::uint16_t count[MAX_CODE_BITS + 1] = {};   // codes of each length
    std::uint16_t symbols[MAX_SYMBOLS] = {};       // by code length, then by symbol
};

enum code_verdict { CODE_ACCEPTED, CODE_OVER_SUBSCRIBED, CODE_INCOMPLETE };

// What one call inflates into.
struct inflater {
    bit_reader in;
    std::span<std::uint8_t> out;
    std::size_t& written;
};

// Fills the code from the length of each symbol's code (0: none), the way
// zlib judges a set: over-subscribed is refused; incomplete is refused but for
// the literal and distance codes of one code of one bit, or of none at all
// (a block without matches), whose missing codes are refused when met.
constexpr code_verdict build_code(std::span<const std::uint8_t> lengths, bool sparse_allowed, huffman_code& code)
{
    code = huffman_code{};
    for (const std::uint8_t length : lengths)
        ++code.count[length];
    code.count[0] = 0;
    int left = 1;  // codes still free at the current length
    unsigned total = 0;
    for (unsigned length = 1; length <= MAX_CODE_BITS; ++length) {
        left = 2 * left - code.count[length];
        if (left < 0)
            return CODE_OVER_SUBSCRIBED;
        total += code.count[length];
    }
    if (left > 0 && !(sparse_allowed && (total == 0 || (total == 1 && code.count[1] == 1))))
        return CODE_INCOMPLETE;

    std::uint16_t next[MAX_CODE_BITS + 2] = {};  // where each length's symbols go
    for (unsigned length = 1; length <= MAX_CODE_BITS; ++length)
        next[length + 1] = static_cast<std::uint16_t>(next[length] + code.count[length]);
    for (unsigned symbol = 0; symbol < lengths.size(); ++symbol)
        if (lengths[symbol] != 0)
            code.symbols[next[lengths[symbol]]++] = static_cast<std::uint16_t>(symbol);

    // codes are sent from their high bit down, so the table is indexed by each reversed
    unsigned canonical = 0, index = 0;
    for (unsigned length = 1; length <= FAST_BITS; ++length, canonical <<= 1)
        for (unsigned i = 0; i < code.count[length]; ++i, ++canonical) {
            unsigned reversed = 0;
            for (unsigned bit = 0; bit < length; ++bit)
                reversed |= (canonical >> bit & 1) << (length - 1 - bit);
            const auto entry = static_cast<std::uint16_t>(unsigned{code.symbols[index++]} << 4 | length);
            for (unsigned slot = reversed; slot < (1u << FAST_BITS); slot += 1u << length)
                code.fast[slot] = entry;
        }
    return CODE_ACCEPTED;
}

// The codes of fixed Huffman blocks.
constexpr huffman_code make_fixed_code(unsigned symbols, bool literals)
{
    std::array<std::uint8_t, MAX_SYMBOLS> lengths{};
    for (unsigned symbol = 0; symbol < symbols; ++symbol)
        lengths[symbol] = !literals ? 5 : symbol < 144 ? 8 : symbol < 256 ? 9 : symbol < 280 ? 7 : 8;
    huffman_code code;
    build_code(std::span<const std::uint8_t>(lengths).first(symbols), false, code);
    return code;
}

constexpr huffman_code FIXED_LITERALS = make_fixed_code(MAX_SYMBOLS, true);
// all 32 codes of 5 bits, so that the two deflate does not define decode, to be refused
constexpr huffman_code FIXED_DISTANCES = make_fixed_code(32, false);

medium_fault inflate_stored(inflater& z);
medium_fault inflate_dynamic(inflater& z);
medium_fault read_code_lengths(bit_reader& in, const huffman_code& code, std::span<std::uint8_t> lengths);
medium_fault inflate_codes(inflater& z, const huffman_code& literals, const huffman_code& distances);
medium_fault check_adler32(inflater& z);
medium_fault describe_verdict(code_verdict verdict, const char* which);
medium_fault describe_missing_code(const bit_reader& in);
medium_fault describe_end();
medium_fault describe_overflow(const inflater& z);
void copy_match(std::uint8_t* to, std::size_t distance, std::size_t length);
void refill(bit_reader& in);
unsigned take_bits(bit_reader& in, unsigned count);
int decode_symbol(bit_reader& in, const huffman_code& code);
bool ran_out(const bit_reader& in);
const std::uint8_t* rewind_to_byte(bit_reader& in);

}  // namespace

medium_fault inflate_zlib(std::span<const std::uint8_t> stream, std::span<std::uint8_t> out, std::size_t& written)
{
    written = 0;
    if (stream.size() < HEADER_SIZE)
        return describe_end();
    const unsigned cmf = stream[0], flg = stream[1];
    if ((cmf * 256 + flg) % 31 != 0)
        return describe_fault("its zlib header fails its check");
    if ((cmf & 0x0F) != DEFLATE_METHOD)
        return describe_fault("its zlib stream is packed by method %u, not deflate", cmf & 0x0F);
    if (cmf >> 4 > LARGEST_WINDOW_INFO)
        return describe_fault("its zlib stream asks for a window larger than 32K");
    if (flg & PRESET_DICTIONARY)
        return describe_fault("its zlib stream needs a preset dictionary");

    inflater z{{stream.data() + HEADER_SIZE, stream.data() + stream.size()}, out, written};
    for (bool last = false; !last;) {
        refill(z.in);
        last = take_bits(z.in, 1) != 0;
        const unsigned type = take_bits(z.in, 2);
        if (ran_out(z.in))
            return describe_end();
        medium_fault fault;
        switch (type) {
        case STORED_BLOCK: fault = inflate_stored(z); break;
        case FIXED_BLOCK: fault = inflate_codes(z, FIXED_LITERALS, FIXED_DISTANCES); break;
        case DYNAMIC_BLOCK: fault = inflate_dynamic(z); break;
        default: return describe_fault("its zlib stream has a block of the reserved type 3");
        }
        if (fault.found())
            return fault;
    }
    return check_adler32(z);
}

std::uint32_t adler32_of(std::span<const std::uint8_t> bytes)
{
    std::uint32_t a = 1, b = 0;
    while (!bytes.empty()) {
        const std::span<const std::uint8_t> run = bytes.first(bytes.size() < ADLER_RUN ? bytes.size() : ADLER_RUN);
#pragma GCC unroll 8
        for (const std::uint8_t byte : run) {
            a += byte;
            b += a;
        }
        a %= ADLER_MODULUS;
        b %= ADLER_MODULUS;
        bytes = bytes.subspan(run.size());
    }
    return b << 16 | a;
}

namespace {

// A stored block: from the next byte, its length, the length's complement,
// then the bytes as they are.
medium_fault inflate_stored(inflater& z)
{
    const std::uint8_t* at = rewind_to_byte(z.in);
    const auto available = static_cast<std::size_t>(z.in.end - at);
    if (available < STORED_LENGTHS_SIZE)
        return describe_end();
    const unsigned length = load_word({at, 2});
    if ((length ^ load_word({at + 2, 2})) != 0xFFFF)
        return describe_fault("its zlib stream has a stored block whose length fails its check");
    at += STORED_LENGTHS_SIZE;
    const std::size_t room = z.out.size() - z.written;
    std::size_t copied = length < available - STORED_LENGTHS_SIZE ? length : available - STORED_LENGTHS_SIZE;
    const bool overflows = length > room && copied > room;
    if (copied > room)
        copied = room;
    if (copied != 0)  // an empty buffer may have no address at all
        std::memcpy(z.out.data() + z.written, at, copied);
    z.written += copied;
    z.in.at = at + copied;
    if (overflows)
        return describe_overflow(z);
    if (copied < length)
        return describe_end();
    return {};
}

// A dynamic block: the number of each kind of code, the code length code,
// then through it the lengths of the literal and length codes and of the
// distance codes, as one sequence that a repeat may cross.
medium_fault inflate_dynamic(inflater& z)
{
    refill(z.in);
    const unsigned literal_codes = take_bits(z.in, 5) + FIRST_LENGTH;
    const unsigned distance_codes = take_bits(z.in, 5) + 1;
    const unsigned code_length_codes = take_bits(z.in, 4) + 4;
    if (ran_out(z.in))
        return describe_end();
    if (literal_codes > MAX_LITERAL_CODES || distance_codes > MAX_DISTANCE_CODES)
        return describe_fault("its zlib stream has a block of more codes than deflate defines (%u literal and length, %u distance)",
                              literal_codes, distance_codes);
    std::uint8_t code_lengths[CODE_LENGTH_CODES] = {};
    for (unsigned i = 0; i < code_length_codes; ++i) {
        refill(z.in);
        code_lengths[CODE_LENGTH_ORDER[i]] = static_cast<std::uint8_t>(take_bits(z.in, 3));
    }
    if (ran_out(z.in))
        return describe_end();
    huffman_code code;
    if (const code_verdict verdict = build_code(code_lengths, false, code); verdict != CODE_ACCEPTED)
        return describe_verdict(verdict, "code length");

    std::uint8_t lengths[MAX_LITERAL_CODES + MAX_DISTANCE_CODES] = {};
    const std::span<std::uint8_t> both(lengths, literal_codes + distance_codes);
    if (medium_fault fault = read_code_lengths(z.in, code, both); fault.found())
        return fault;
    if (lengths[END_OF_BLOCK] == 0)
        return describe_fault("its zlib stream has a block without an end-of-block code");

    huffman_code literals, distances;
    if (const code_verdict verdict = build_code(both.first(literal_codes), true, literals); verdict != CODE_ACCEPTED)
        return describe_verdict(verdict, "literal and length");
    if (const code_verdict verdict = build_code(both.subspan(literal_codes), true, distances); verdict != CODE_ACCEPTED)
        return describe_verdict(verdict, "distance");
    return inflate_codes(z, literals, distances);
}

medium_fault read_code_lengths(bit_reader& in, const huffman_code& code, std::span<std::uint8_t> lengths)
{
    for (std::size_t have = 0; have < lengths.size();) {
        refill(in);
        const int symbol = decode_symbol(in, code);
        if (ran_out(in))
            return describe_end();
        if (symbol < 0)
            return describe_missing_code(in);
        if (symbol < static_cast<int>(REPEAT_PREVIOUS)) {
            lengths[have++] = static_cast<std::uint8_t>(symbol);
            continue;
        }
        std::uint8_t repeated = 0;
        std::size_t times = 0;
        if (symbol == REPEAT_PREVIOUS) {
            if (have == 0)
                return describe_fault("its zlib stream repeats a code length before giving one");
            repeated = lengths[have - 1];
            times = 3 + take_bits(in, 2);
        } else if (symbol == REPEAT_ZERO)
            times = 3 + take_bits(in, 3);
        else  // REPEAT_ZERO_LONG
            times = 11 + take_bits(in, 7);
        if (ran_out(in))
            return describe_end();
        if (times > lengths.size() - have)
            return describe_fault("its zlib stream repeats a code length past its block's codes");
        for (; times > 0; --times)
            lengths[have++] = repeated;
    }
    return {};
}

medium_fault inflate_codes(inflater& z, const huffman_code& literals, const huffman_code& distances)
{
    bit_reader& in = z.in;
    for (;;) {
        refill(in);
        const int symbol = decode_symbol(in, literals);
        if (ran_out(in))
            return describe_end();
        if (symbol < 0)
            return describe_missing_code(in);
        if (symbol < static_cast<int>(END_OF_BLOCK)) {
            if (z.written == z.out.size())
                return describe_overflow(z);
            z.out[z.written++] = static_cast<std::uint8_t>(symbol);
            continue;
        }
        if (symbol == END_OF_BLOCK)
            return {};
        const unsigned length_code = static_cast<unsigned>(symbol) - FIRST_LENGTH;
        if (length_code >= LENGTH_CODES)
            return describe_fault("its zlib stream uses length code %u, which deflate does not define", length_code);
        const std::size_t length = LENGTH_BASE[length_code] + take_bits(in, LENGTH_EXTRA[length_code]);
        const int distance_code = decode_symbol(in, distances);
        if (ran_out(in))
            return describe_end();
        if (distance_code < 0)
            return describe_missing_code(in);
        if (distance_code >= static_cast<int>(DISTANCE_CODES))
            return describe_fault("its zlib stream uses distance code %d, which deflate does not define", distance_code);
        const std::size_t distance = DISTANCE_BASE[distance_code] + take_bits(in, DISTANCE_EXTRA[distance_code]);
        if (ran_out(in))
            return describe_end();
        if (distance > z.written)
            return describe_fault("its zlib stream copies from %zu bytes back at byte %zu, before its start", distance,
                                  z.written);
        const std::size_t room = z.out.size() - z.written;
        const std::size_t copied = length < room ? length : room;
        copy_match(z.out.data() + z.written, distance, copied);
        z.written += copied;
        if (copied < length)
            return describe_overflow(z);
    }
}

medium_fault check_adler32(inflater& z)
{
    const std::uint8_t* at = rewind_to_byte(z.in);
    if (static_cast<std::size_t>(z.in.end - at) < CHECK_SIZE)
        return describe_end();
    const std::uint32_t check = std::uint32_t{at[0]} << 24 | std::uint32_t{at[1]} << 16 | std::uint32_t{at[2]} << 8 | at[3];
    if (check != adler32_of(z.out.first(z.written)))
        return describe_fault("its zlib stream fails its check");
    return {};
}

// A copy may overlap what it writes: one byte back it repeats that byte, and
// from 8 bytes back on, 8 bytes at a time read only bytes already there.
inline void copy_match(std::uint8_t* to, std::size_t distance, std::size_t length)
{
    const std::uint8_t* from = to - distance;
    if (distance == 1) {
        std::memset(to, *from, length);
        return;
    }
    std::size_t i = 0;
    if (distance >= 8)
        for (; i + 8 <= length; i += 8)
            std::memcpy(to + i, from + i, 8);
    for (; i < length; ++i)
        to[i] = from[i];
}

medium_fault describe_verdict(code_verdict verdict, const char* which)
{
    return describe_fault("its zlib stream has a block whose %s code is %s", which,
                          verdict == CODE_OVER_SUBSCRIBED ? "over-subscribed" : "incomplete");
}

// A code not in the block's table: damage where the bits that decide are all
// in the stream, an early end where some of them lie past it.
medium_fault describe_missing_code(const bit_reader& in)
{
    if (in.held - in.padding < MAX_CODE_BITS)
        return describe_end();
    return describe_fault("its zlib stream uses a code its block does not define");
}

medium_fault describe_end() { return describe_fault("its zlib stream ends early"); }

medium_fault describe_overflow(const inflater& z)
{
    return describe_fault("its zlib stream unpacks to more than %zu bytes", z.out.size());
}

// Tops the buffer up to at least 56 bits, enough for a length, a distance and
// their extra bits; past the end with zeros. Where 8 bytes are left they come
// in one load: the bits of the bytes it does not count land where those
// bytes go when they are counted, so adding them again changes nothing.
inline void refill(bit_reader& in)
{
    if (in.held >= 56)
        return;
    if (in.end - in.at >= 8) {
        std::uint64_t word = 0;
        for (unsigned i = 0; i < 8; ++i)  // the compilers make this one load
            word |= std::uint64_t{in.at[i]} << 8 * i;
        in.hold |= word << in.held;
        in.at += (63 - in.held) / 8;
        in.held |= 56;
        return;
    }
    while (in.held < 56) {
        if (in.at != in.end)
            in.hold |= std::uint64_t{*in.at++} << in.held;
        else
            in.padding += 8;
        in.held += 8;
    }
}

inline unsigned take_bits(bit_reader& in, unsigned count)
{
    const auto bits = static_cast<unsigned>(in.hold & ((std::uint64_t{1} << count) - 1));
    in.hold >>= count;
    in.held -= count;
    return bits;
}

// The next symbol, or -1 where the bits are no code of this one; the buffer
// holds at least MAX_CODE_BITS.
inline int decode_symbol(bit_reader& in, const huffman_code& code)
{
    const unsigned entry = code.fast[in.hold & ((1u << FAST_BITS) - 1)];
    if (entry != 0) {
        take_bits(in, entry & 0x0F);
        return static_cast<int>(entry >> 4);
    }
    // a code longer than the table: canonical codes of each length are
    // consecutive numbers, read from their high bit
    unsigned canonical = 0, first = 0, index = 0;
    std::uint64_t bits = in.hold;
    for (unsigned length = 1; length <= MAX_CODE_BITS; ++length, bits >>= 1) {
        canonical |= static_cast<unsigned>(bits & 1);
        if (canonical - first < code.count[length]) {
            take_bits(in, length);
            return code.symbols[index + canonical - first];
        }
        index += code.count[length];
        first = (first + code.count[length]) << 1;
        canonical <<= 1;
    }
    return -1;
}

// True once a code or field took bits from past the end.
inline bool ran_out(const bit_reader& in) { return in.held < in.padding; }

// Drops the bits up to the next byte and hands the bytes still buffered back
// to the stream: stored blocks and the check are read as bytes from there.
const std::uint8_t* rewind_to_byte(bit_reader& in)
{
    take_bits(in, in.held % 8);
    if (in.held >= in.padding)
        in.at -= (in.held - in.padding) / 8;
    in.hold = 0;
    in.held = 0;
    in.padding = 0;
    return in.at;
}

}  // namespace
