// Our inflate against zlib's. The first byte chooses what the rest is:
//
// even: a zlib stream, inflated into a page of 16,384 bytes by both ours and
//   zlib's uncompress. Both succeed or both fail, with the same bytes out, on
//   failure too. uncompress says Z_BUF_ERROR for a stream it stopped in with
//   the page full, which is where ours says the stream unpacks to more than
//   its page or ends early at the page's last byte; bytes after the check are
//   ignored by both, so a stream with them compares as it is. A stream that
//   unpacks to n bytes is inflated again into n - 1, which both refuse.
// odd: bytes that zlib deflates, at the level and strategy the first byte
//   gives and the window the second gives; ours must give them back exactly into a buffer of their size,
//   and refuse a buffer one byte smaller.
#include "inflate.h"

#include <zlib.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

constexpr std::size_t PAGE_SIZE = 16384;
constexpr int STRATEGIES[] = {Z_DEFAULT_STRATEGY, Z_FILTERED, Z_HUFFMAN_ONLY, Z_RLE, Z_FIXED};

[[noreturn]] void fail_property(const char* what)
{
    std::fprintf(stderr, "inflate: %s\n", what);
    std::abort();
}

bool is_overflow(const medium_fault& fault) { return std::strstr(fault.text, "unpacks to more than") != nullptr; }

// Both inflates of the stream into a buffer of size bytes (at least 1: with
// none, uncompress inflates into a byte of its own).
void compare_with_uncompress(std::span<const std::uint8_t> stream, std::size_t size)
{
    std::vector<std::uint8_t> ours(size), theirs(size);
    std::size_t written = 0;
    const medium_fault fault = inflate_zlib(stream, ours, written);
    uLongf their_size = size;
    const int status = uncompress(theirs.data(), &their_size, stream.data(), stream.size());
    if (std::memchr(fault.text, '\0', sizeof fault.text) == nullptr)
        fail_property("fault text not ended");
    if ((status == Z_OK) != !fault.found())
        fail_property(fault.found() ? "we refuse a stream that uncompress takes" : "we take a stream that uncompress refuses");
    if (status != Z_OK && status != Z_DATA_ERROR && status != Z_BUF_ERROR)
        fail_property("uncompress fails for want of memory");
    if (written > size || written != their_size || std::memcmp(ours.data(), theirs.data(), written) != 0)
        fail_property("we unpack other bytes than uncompress");
    if (is_overflow(fault) && status != Z_BUF_ERROR)
        fail_property("we overflow where uncompress does not stop with the page full");
    if (status == Z_BUF_ERROR && written != size)
        fail_property("uncompress stops with the page full where we stop before");
    if (status == Z_OK && written >= 2)
        compare_with_uncompress(stream, written - 1);
}

void check_deflated(std::span<const std::uint8_t> bytes, std::uint8_t choice, std::uint8_t window)
{
    const int level = choice >> 1 & 0x0F;  // 10 to 15 are zlib's default level
    const int strategy = STRATEGIES[(choice >> 5) % std::size(STRATEGIES)];
    const int window_bits = 9 + window % 7;
    z_stream z{};
    if (deflateInit2(&z, level > 9 ? Z_DEFAULT_COMPRESSION : level, Z_DEFLATED, window_bits, 8, strategy) != Z_OK)
        fail_property("deflateInit2 refuses its settings");
    // zlib 1.2.13's bound falls short for small windows at level 0
    std::vector<std::uint8_t> stream(deflateBound(&z, bytes.size()) + 1024);
    z.next_in = const_cast<Bytef*>(bytes.data());
    z.avail_in = static_cast<uInt>(bytes.size());
    z.next_out = stream.data();
    z.avail_out = static_cast<uInt>(stream.size());
    if (deflate(&z, Z_FINISH) != Z_STREAM_END)
        fail_property("deflate does not finish");
    stream.resize(z.total_out);
    deflateEnd(&z);

    std::vector<std::uint8_t> out(bytes.size());
    std::size_t written = 0;
    if (inflate_zlib(stream, out, written).found() || written != bytes.size()
        || (written != 0 && std::memcmp(out.data(), bytes.data(), written) != 0))
        fail_property("we do not give back what zlib deflated");
    if (!bytes.empty()) {
        const medium_fault fault = inflate_zlib(stream, std::span(out).first(bytes.size() - 1), written);
        if (!is_overflow(fault) || written != bytes.size() - 1)
            fail_property("we do not refuse a buffer one byte short");
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size == 0)
        return 0;
    const std::span<const std::uint8_t> rest(data + 1, size - 1);
    if (data[0] % 2 == 0)
        compare_with_uncompress(rest, PAGE_SIZE);
    else if (!rest.empty())
        check_deflated(rest.subspan(1, rest.size() - 1 < PAGE_SIZE ? rest.size() - 1 : PAGE_SIZE), data[0], rest[0]);
    return 0;
}
