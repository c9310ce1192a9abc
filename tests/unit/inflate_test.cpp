// Our inflate against zlib's own streams and its uncompress: what zlib packs
// comes back byte for byte, and every stream it refuses is a fault here too,
// with the bytes unpacked before the damage in place.
#include "inflate.h"

#include "scratch.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#if ZLIB_ORACLE
#include <zlib.h>

namespace {

// The room given to both inflate_zlib and uncompress, so that the two run out of space at the same
// byte.
constexpr std::size_t PAGE_SIZE = 16384;

// zlib's stream of the bytes, at a level and with a strategy.
std::string deflated(const std::string& bytes, int level, int strategy = Z_DEFAULT_STRATEGY)
{
    // 15 window bits ask for a 32K window with the zlib header and check around the deflate data.
    // deflateBound gives room for the worst case, so a single call with Z_FINISH must reach the
    // end of the stream. The const_cast suits zlib's older pointer type; deflate only reads its
    // input.
    z_stream z{};
    EXPECT_EQ(deflateInit2(&z, level, Z_DEFLATED, 15, 8, strategy), Z_OK);
    std::string packed(deflateBound(&z, bytes.size()), '\0');
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(bytes.data()));
    z.avail_in = static_cast<uInt>(bytes.size());
    z.next_out = reinterpret_cast<Bytef*>(packed.data());
    z.avail_out = static_cast<uInt>(packed.size());
    EXPECT_EQ(deflate(&z, Z_FINISH), Z_STREAM_END);
    packed.resize(z.total_out);
    deflateEnd(&z);
    return packed;
}

struct inflated {
    medium_fault fault;
    std::string bytes;
};

inflated inflate_page(const std::string& stream, std::size_t size = PAGE_SIZE)
{
    std::string out(size, '\0');
    std::size_t written = 0;
    inflated result{inflate_zlib(as_bytes(stream), as_room(out), written), {}};
    // written is set on a fault too, so this keeps what was unpacked before the damage and leaves
    // out the zeros that out was filled with.
    result.bytes = out.substr(0, written);
    return result;
}

int uncompress_status(const std::string& stream)
{
    std::string out(PAGE_SIZE, '\0');
    // On the way in, size is the room in out; zlib replaces it with the number of bytes unpacked,
    // which is not needed here.
    uLongf size = out.size();
    return uncompress(reinterpret_cast<Bytef*>(out.data()), &size, reinterpret_cast<const Bytef*>(stream.data()), stream.size());
}

// deflate's bits, the first in bit 0 of each byte; a Huffman code from its high bit.
struct bit_writer {
    std::string bytes = "\x78\x9C";  // zlib header: deflate, 32K window, default level
    // Starting at 8 makes the first put open a new byte instead of adding bits to the header.
    unsigned used = 8;               // bits of the last byte taken

    void put(unsigned value, unsigned count)
    {
        // The low bit of value goes first: put(1, 1) and then put(2, 2) send 1, 0, 1, which makes
        // the byte 0x05.
        for (unsigned i = 0; i < count; ++i) {
            if (used == 8) {
                bytes += '\0';
                used = 0;
            }
            bytes.back() = static_cast<char>(bytes.back() | ((value >> i & 1) << used++));
        }
    }
    // the canonical code of the symbol among codes of those lengths (RFC 1951, 3.2.2)
    void put_code(const std::vector<unsigned>& lengths, unsigned symbol)
    {
        unsigned code = 0;
        // Counts the codes that come before the symbol's own, doubling at each step to a longer
        // length; the loop doubles once too often, and the shift after it takes that back. With
        // lengths 'a' 1, 256 2 and 257 2, symbol 257 gets 1 from 'a', doubled to 2, plus 1 for
        // 256: code 3, sent as 11. 'a' is 0 and 256 is 10.
        for (unsigned length = 1; length <= lengths[symbol]; ++length, code <<= 1)
            for (unsigned s = 0; s < lengths.size(); ++s)
                if (lengths[s] == length && (length < lengths[symbol] || s < symbol))
                    ++code;
        code >>= 1;
        // Bit by bit from the top, since a single put of the whole code would send its low bit
        // first.
        for (unsigned bit = lengths[symbol]; bit-- > 0;)
            put(code >> bit & 1, 1);
    }
    // the header of a last dynamic block: code lengths 0 to 7 all of 3 bits,
    // so that each literal and distance code length is sent as itself
    void put_dynamic_header(const std::vector<unsigned>& literals, const std::vector<unsigned>& distances)
    {
        // The last-block bit, then block type 2. The counts are sent less their minimum, 257 and
        // 1, so 258 literal and length codes go out as 1, and one distance code as 0.
        put(1, 1);
        put(2, 2);
        put(static_cast<unsigned>(literals.size()) - 257, 5);
        put(static_cast<unsigned>(distances.size()) - 1, 5);
        put(18 - 4, 4);  // 18 of the code length code's lengths, up to that of 1
        // This is deflate's fixed order for these lengths; 15, which would come last, is left off
        // and so has no code. Eight codes of 3 bits fill the code exactly, and the code of each
        // length from 0 to 7 is its own value. A length above 7 can't be sent: it would index past
        // code_lengths.
        for (const unsigned symbol : {16, 17, 18, 0, 8, 7, 9, 6, 10, 5, 11, 4, 12, 3, 13, 2, 14, 1})
            put(symbol < 8 ? 3 : 0, 3);
        const std::vector<unsigned> code_lengths(8, 3);
        for (const unsigned length : literals)
            put_code(code_lengths, length);
        for (const unsigned length : distances)
            put_code(code_lengths, length);
    }
    std::string finish(const std::string& unpacked)
    {
        // The check is stored high byte first, unlike deflate's own fields, and starts on a new
        // byte, so unused bits of the last one stay 0. For no bytes it is 00 00 00 01.
        const std::uint32_t check = adler32_of(as_bytes(unpacked));
        for (const unsigned shift : {24, 16, 8, 0})
            bytes += static_cast<char>(check >> shift & 0xFF);
        return bytes;
    }
};

std::vector<unsigned> lengths_of(std::size_t count, std::initializer_list<std::pair<unsigned, unsigned>> given)
{
    // A symbol that is not given keeps length 0, which means that it has no code.
    std::vector<unsigned> lengths(count, 0);
    for (const auto& [symbol, length] : given)
        lengths[symbol] = length;
    return lengths;
}

// A block of three literal and length codes, 'a' (1 bit), end of block and
// length 3, and one distance code, distance 1, of a single bit: a code that
// is incomplete, as zlib takes it.
const std::vector<unsigned> THREE_LITERALS = lengths_of(258, {{'a', 1}, {256, 2}, {257, 2}});
const std::vector<unsigned> ONE_DISTANCE = {1};

// Writes one last block of fixed codes. Each symbol above 256 takes the next entry of
// distance_codes, so that list must be long enough. Extra bits are not written, nor is an end of
// block, and the check is that of no bytes: the stream serves only for faults that come before any
// of these matter.
std::string fixed_lengths_stream(std::initializer_list<unsigned> symbols, std::initializer_list<unsigned> distance_codes)
{
    std::vector<unsigned> literals(288), distances(32, 5);
    // The lengths that deflate fixes. Symbols 286 and 287 and distance codes 30 and 31 have codes
    // here but no meaning, so they can be sent and must be refused by the reader.
    for (unsigned s = 0; s < 288; ++s)
        literals[s] = s < 144 ? 8 : s < 256 ? 9 : s < 280 ? 7 : 8;
    bit_writer w;
    w.put(1, 1);
    w.put(1, 2);
    auto distance = distance_codes.begin();
    for (const unsigned symbol : symbols) {
        w.put_code(literals, symbol);
        if (symbol > 256)
            w.put_code(distances, *distance++);
    }
    return w.finish("") + std::string(4, '\0');  // padding, so that no code is cut by the end
}

TEST(Inflate, GivesBackWhatZlibPacksAtEveryLevelAndStrategy)
{
    const std::string text = "START\tLD\tHL,MSG\r\tCALL\tPRINT\r\tRET\rMSG\tDEFM\t\"hello, world\"\r";
    std::string long_text;
    // The last round starts below PAGE_SIZE less one text, so long_text ends just short of a page
    // and never passes it.
    while (long_text.size() < PAGE_SIZE - text.size())
        long_text += text;
    const struct {
        const char* what;
        std::string bytes;
    } inputs[] = {
        {.what = "empty", .bytes = ""},
        {.what = "one byte", .bytes = "A"},
        {.what = "a page of zeros", .bytes = std::string(PAGE_SIZE, '\0')},
        {.what = "a page of random bytes", .bytes = random_bytes(PAGE_SIZE, 1)},
        {.what = "source text", .bytes = long_text},
    };
    const struct {
        const char* what;
        int level;
        int strategy;
    } settings[] = {
        {"level 0 (stored)", 0, Z_DEFAULT_STRATEGY}, {"level 1", 1, Z_DEFAULT_STRATEGY},
        {"level 6", 6, Z_DEFAULT_STRATEGY},          {"level 9", 9, Z_DEFAULT_STRATEGY},
        {"Huffman only", 6, Z_HUFFMAN_ONLY},         {"fixed codes", 6, Z_FIXED},
    };
    for (const auto& input : inputs)
        for (const auto& setting : settings) {
            SCOPED_TRACE(std::string(input.what) + ", " + setting.what);
            const inflated result = inflate_page(deflated(input.bytes, setting.level, setting.strategy));
            EXPECT_EQ(result.fault.text, std::string());
            // A plain comparison with the two sizes, since EXPECT_EQ would print up to 16K of
            // bytes on a failure.
            EXPECT_TRUE(result.bytes == input.bytes) << result.bytes.size() << " bytes of " << input.bytes.size();
        }
}

TEST(Inflate, IgnoresBytesAfterTheCheckAsUncompressDoes)
{
    const std::string stream = deflated("NOP", 6) + "trailing";
    EXPECT_EQ(uncompress_status(stream), Z_OK);
    const inflated result = inflate_page(stream);
    EXPECT_EQ(result.fault.text, std::string());
    EXPECT_EQ(result.bytes, "NOP");
}

TEST(Inflate, TakesAnIncompleteCodeWhereZlibDoes)
{
    bit_writer w;
    // The stream unpacks to 'a' and a match of length 3 at distance 1, which repeats the byte just
    // written: "aaaa". The distance code uses only one of its two possible one-bit codes.
    w.put_dynamic_header(THREE_LITERALS, ONE_DISTANCE);
    w.put_code(THREE_LITERALS, 'a');
    w.put_code(THREE_LITERALS, 257);
    w.put_code(ONE_DISTANCE, 0);
    w.put_code(THREE_LITERALS, 256);
    const std::string stream = w.finish("aaaa");
    EXPECT_EQ(uncompress_status(stream), Z_OK);
    const inflated result = inflate_page(stream);
    EXPECT_EQ(result.fault.text, std::string());
    EXPECT_EQ(result.bytes, "aaaa");
}

// Damaged streams, each refused by uncompress too; what was unpacked before the
// damage is kept.
TEST(Inflate, RefusesEveryStreamZlibRefuses)
{
    const std::string text = "LOOP\tDJNZ\tLOOP\r";
    const std::string good = deflated(text, 9);
    std::string flipped_check = good;
    // The second last byte lies in the four bytes of the check, so the data itself is whole and
    // the case expects all of text to be kept.
    flipped_check[flipped_check.size() - 2] ^= 0x01;
    std::string with_dictionary = "\x78\xBB" + good.substr(2);  // FDICT set, the check made good again

    bit_writer over_subscribed;  // a dynamic block whose code length code gives three codes of 1 bit
    over_subscribed.put(1, 1);
    over_subscribed.put(2, 2);
    // 14 zero bits are the three counts at their lowest: 257 literal and length codes, 1 distance
    // code and 4 code length lengths. Only two codes of 1 bit can exist, so the three given below
    // are too many.
    over_subscribed.put(0, 14);
    for (const unsigned length : {1, 1, 1, 0})
        over_subscribed.put(length, 3);

    auto dynamic = [](const std::vector<unsigned>& literals, const std::vector<unsigned>& distances) {
        bit_writer w;
        w.put_dynamic_header(literals, distances);
        return w;
    };
    // Each code of n bits takes 1/2^n of the space. Three of 1 bit take 3/2, too much; two of 2
    // bits take 1/2, too little. A distance code of one 2-bit code takes 1/4, and is refused where
    // a single 1-bit code is allowed. The fourth stream's code is exactly full, but 256, the end
    // of block, has no code.
    bit_writer literal_over_subscribed = dynamic(lengths_of(258, {{'a', 1}, {256, 1}, {257, 1}}), ONE_DISTANCE);
    bit_writer literal_incomplete = dynamic(lengths_of(258, {{'a', 2}, {256, 2}}), ONE_DISTANCE);
    bit_writer distance_incomplete = dynamic(THREE_LITERALS, {2});
    bit_writer no_end_code = dynamic(lengths_of(258, {{'a', 1}, {257, 1}}), ONE_DISTANCE);
    bit_writer missing_distance = dynamic(THREE_LITERALS, ONE_DISTANCE);
    missing_distance.put_code(THREE_LITERALS, 'a');
    missing_distance.put_code(THREE_LITERALS, 257);
    missing_distance.put(1, 1);  // the one-bit code the distance code leaves out
    // A match of length 3 at distance 1 as the first item: nothing has been written that it could
    // copy from.
    bit_writer before_start = dynamic(THREE_LITERALS, ONE_DISTANCE);
    before_start.put_code(THREE_LITERALS, 257);
    before_start.put_code(ONE_DISTANCE, 0);
    bit_writer too_many_codes;
    too_many_codes.put(1, 1);
    too_many_codes.put(2, 2);
    // 30 + 257 = 287, one above the 286 that deflate allows. The 9 zero bits after it complete the
    // counts, with 1 distance code.
    too_many_codes.put(30, 5);  // 287 literal and length codes
    too_many_codes.put(0, 9);
    bit_writer reserved;
    reserved.put(1, 1);
    reserved.put(3, 2);

    // A zlib header read as a 16-bit number, high byte first, must be a multiple of 31. 0x789D
    // leaves 1 and fails; 0x7785 (31 * 987) and 0x8898 (31 * 1128) pass, so that the method and
    // the window are what is refused. In the stored block, the length 03 00 needs its complement
    // FC FF, and FC FE is one bit off. A case that names no kept bytes expects none.
    const struct {
        const char* what;
        std::string stream;
        const char* fault;
        std::string kept = "";
    } cases[] = {
        {.what = "header check", .stream = "\x78\x9D" + good.substr(2), .fault = "its zlib header fails its check"},
        {.what = "method 7", .stream = "\x77\x85" + good.substr(2),
         .fault = "its zlib stream is packed by method 7, not deflate"},
        {.what = "64K window", .stream = "\x88\x98" + good.substr(2),
         .fault = "its zlib stream asks for a window larger than 32K"},
        {.what = "preset dictionary", .stream = with_dictionary, .fault = "its zlib stream needs a preset dictionary"},
        {.what = "flipped check byte", .stream = flipped_check, .fault = "its zlib stream fails its check", .kept = text},
        {.what = "stored length check", .stream = std::string("\x78\x01\x01\x03\x00\xFC\xFE", 7) + "abc",
         .fault = "its zlib stream has a stored block whose length fails its check"},
        {.what = "reserved block type", .stream = reserved.finish("") + std::string(4, '\0'),
         .fault = "its zlib stream has a block of the reserved type 3"},
        {.what = "too many codes", .stream = too_many_codes.finish(""),
         .fault = "its zlib stream has a block of more codes than deflate defines (287 literal and length, 1 distance)"},
        {.what = "code length code over-subscribed", .stream = over_subscribed.finish(""),
         .fault = "its zlib stream has a block whose code length code is over-subscribed"},
        {.what = "literal code over-subscribed", .stream = literal_over_subscribed.finish(""),
         .fault = "its zlib stream has a block whose literal and length code is over-subscribed"},
        {.what = "literal code incomplete", .stream = literal_incomplete.finish(""),
         .fault = "its zlib stream has a block whose literal and length code is incomplete"},
        {.what = "distance code incomplete", .stream = distance_incomplete.finish(""),
         .fault = "its zlib stream has a block whose distance code is incomplete"},
        {.what = "no end of block", .stream = no_end_code.finish(""),
         .fault = "its zlib stream has a block without an end-of-block code"},
        {.what = "the code an incomplete code leaves out", .stream = missing_distance.finish("") + std::string(4, '\0'),
         .fault = "its zlib stream uses a code its block does not define", .kept = "a"},
        {.what = "a distance before the start", .stream = before_start.finish("") + std::string(4, '\0'),
         .fault = "its zlib stream copies from 1 bytes back at byte 0, before its start"},
        {.what = "fixed length code 29", .stream = fixed_lengths_stream({'a', 286}, {0}),
         .fault = "its zlib stream uses length code 29, which deflate does not define", .kept = "a"},
        {.what = "fixed distance code 30", .stream = fixed_lengths_stream({'a', 'b', 257}, {30}),
         .fault = "its zlib stream uses distance code 30, which deflate does not define", .kept = "ab"},
        {.what = "fixed distance code 31", .stream = fixed_lengths_stream({'a', 257}, {31}),
         .fault = "its zlib stream uses distance code 31, which deflate does not define", .kept = "a"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Asks zlib first, so that a case built wrongly, which zlib would accept, fails here and
        // not as a fault of inflate_zlib.
        EXPECT_NE(uncompress_status(c.stream), Z_OK);
        const inflated result = inflate_page(c.stream);
        EXPECT_EQ(result.fault.text, std::string(c.fault));
        EXPECT_EQ(result.bytes, c.kept);
    }
}

TEST(Inflate, EveryPrefixOfAStreamEndsEarlyWithAPrefixOfItsBytes)
{
    const std::string text = random_bytes(300, 2) + std::string(500, 'x') + "\tLD\tA,B\r\tLD\tA,B\r";
    for (const int level : {0, 6}) {
        const std::string stream = deflated(text, level);
        // Runs from no bytes at all to all but the last one. A cut within the check still counts
        // as an early end, though all the data may be unpacked by then. How many bytes come out is
        // left open; they only have to be the start of text.
        for (std::size_t size = 0; size < stream.size(); ++size) {
            SCOPED_TRACE("level " + std::to_string(level) + ", " + std::to_string(size) + " bytes");
            const inflated result = inflate_page(stream.substr(0, size));
            EXPECT_EQ(result.fault.text, std::string("its zlib stream ends early"));
            EXPECT_EQ(result.bytes, text.substr(0, result.bytes.size()));
        }
    }
}

// One byte more than the page: by a stored block, by literals and by a match.
TEST(Inflate, RefusesAStreamThatUnpacksToMoreThanItsPage)
{
    // The level and strategy choose what carries the stream past the page: level 0 stores the
    // bytes, Z_HUFFMAN_ONLY makes no matches, and a run of zeros packs into long ones.
    const struct {
        const char* what;
        std::string bytes;
        int level;
        int strategy;
    } cases[] = {
        {"stored", random_bytes(PAGE_SIZE + 1, 3), 0, Z_DEFAULT_STRATEGY},
        {"literals", random_bytes(PAGE_SIZE + 1, 4), 6, Z_HUFFMAN_ONLY},
        {"a match", std::string(PAGE_SIZE + 1, '\0'), 9, Z_DEFAULT_STRATEGY},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string stream = deflated(c.bytes, c.level, c.strategy);
        // uncompress gives Z_BUF_ERROR when its room is too small, so the stream itself is sound
        // and only its size is refused.
        EXPECT_EQ(uncompress_status(stream), Z_BUF_ERROR);
        const inflated result = inflate_page(stream);
        EXPECT_EQ(result.fault.text, std::string("its zlib stream unpacks to more than 16384 bytes"));
        // The page is filled to its end before the fault: 16384 of the 16385 bytes are kept, even
        // where a match would run across the limit.
        EXPECT_TRUE(result.bytes == c.bytes.substr(0, PAGE_SIZE));
    }
}

TEST(Inflate, Adler32OfKnownBytes)
{
    // The checksum starts from 1, not 0, so no bytes give 1; the call to zlib's adler32 below is
    // given the same start.
    EXPECT_EQ(adler32_of({}), 1u);
    EXPECT_EQ(adler32_of(as_bytes("Wikipedia")), 0x11E60398u);  // the worked example of the checksum's usual description
    // A page of random bytes adds up to far more than 65521, the checksum's modulus, so the
    // reduction is put to the test, which nine letters hardly do.
    const std::string page = random_bytes(PAGE_SIZE, 5);
    EXPECT_EQ(adler32_of(as_bytes(page)), adler32(1, reinterpret_cast<const Bytef*>(page.data()), PAGE_SIZE));
}

}  // namespace

#else

// Stands in for the tests above when ZLIB_ORACLE is 0, so that a run shows them as skipped instead
// of leaving them out without a word.
TEST(Inflate, NeedsZlibAsItsOracle)
{
    GTEST_SKIP() << "zlib is not installed (Debian package zlib1g-dev): inflate not checked against it";
}

#endif
