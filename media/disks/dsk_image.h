// A +3 disk image (DSK, standard or extended layout) read from its bytes in memory:
// where each track and sector lies, found through the track information blocks.
#pragma once

#include "dsk_layouts.h"
#include "medium_fault.h"

#include <cstddef>
#include <cstdint>
#include <span>


struct dsk_image {
    std::span<const std::uint8_t> bytes;
    bool extended;
    unsigned tracks;  // a side
    unsigned sides;
    std::size_t track_at[dsk::MAX_TRACKS];    // its information block; 0: the track is not there
    std::size_t track_size[dsk::MAX_TRACKS];  // information block and sectors
};

struct dsk_sector {
    std::size_t data_at;  // in the image
    std::size_t size;     // bytes stored
};

// True when the bytes start with either DSK signature, as the table of media knows a DSK image.
bool is_dsk_image(std::span<const std::uint8_t> bytes);

// Whether its disk and track information blocks hold together, as read_dsk_image reads them.
bool has_dsk_structure(std::span<const std::uint8_t> bytes);

// Walks the disk information block and every track information block; the image
// keeps a view of the bytes, which must outlive it.
medium_fault read_dsk_image(std::span<const std::uint8_t> bytes, dsk_image& image);

// Whether the image holds the track of that cylinder and side.
bool has_dsk_track(const dsk_image& image, unsigned track, unsigned side);

// The sectors that track's list names; 0 when the track is not there.
unsigned count_dsk_sectors(const dsk_image& image, unsigned track, unsigned side);

// The sector with this id on the track of that cylinder and side, by the track's sector list.
bool find_dsk_sector(const dsk_image& image, unsigned track, unsigned side, std::uint8_t id, dsk_sector& sector);

// A new, formatted 180K +3 image: the tracks dskform writes for pcw180, creator aside.
void make_plus3_image(std::span<std::uint8_t, plus3_format::IMAGE_SIZE> image);
