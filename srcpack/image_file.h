// An image that srcpack writes a file into (a +3 disk, a TR-DOS disk, an .scl
// archive): read whole, changed in memory, and put in IMAGE's place by a
// rename, so that IMAGE is either the old image or the new one. Each medium
// reads it before standard input, so that a refusal comes at once, and again
// under the lock, since another run may have replaced it meanwhile.
#pragma once

#include <cstddef>
#include <cstdint>

namespace srcpack {

struct image_bytes {
    std::uint8_t* bytes;  // malloc'd, capacity bytes: the image, then zeros
    std::size_t size;     // 0 when there is no IMAGE yet
    std::size_t capacity;
    bool missing;         // no IMAGE: the medium makes a new one in bytes
};

// Reads IMAGE, at most max_size bytes long, into a buffer of its size and room
// bytes more, and at least least. Ends the run for an IMAGE that cannot be
// read or that a replace would spoil: other hard links, no write bits, a
// symbolic link to nothing; and, with "%s: %s: <unfit>", one that is not a
// regular file of at most max_size bytes.
image_bytes read_image_file(const char* path, std::size_t max_size, std::size_t least, std::size_t room,
                            const char* unfit);

// Until the lock is released, no other run reads the image, changes or replaces it.
void lock_image(const char* path);

// The new image, with the mode and owner of the one read last, replaces IMAGE
// whole, or IMAGE stays as it was; then the lock is released.
void put_image_in_place(const char* path, const std::uint8_t* bytes, std::size_t size);

}  // namespace srcpack
