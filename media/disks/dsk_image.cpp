// The two DSK layouts, walked track by track without ever reading past the image.
#include "dsk_image.h"

#include "bytes.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string_view>

namespace {

// The size test comes first, so bytes shorter than the signature simply don't match and memcmp
// stays inside them.
bool starts_with(std::span<const std::uint8_t> bytes, std::string_view signature)
{
    return bytes.size() >= signature.size() && std::memcmp(bytes.data(), signature.data(), signature.size()) == 0;
}

// The bytes a sector takes in the image: the extended layout stores its length,
// the standard one 128 << N of the track's size code, at most 0x1800.
std::size_t stored_sector_size(const dsk_image& image, std::span<const std::uint8_t> info, std::size_t sector)
{
    // The sector must be below MAX_SECTORS: entry 28, the last, ends exactly at 0x100, the end of
    // the information block.
    const std::span<const std::uint8_t> entry =
        info.subspan(dsk_track::SECTOR_INFO_AT + sector * dsk_track::SECTOR_INFO_SIZE, dsk_track::SECTOR_INFO_SIZE);
    if (image.extended)
        return load_word(entry.subspan(dsk_track::SECTOR_LENGTH_AT));
    // Capping the code at 6 keeps the shift in range whatever the byte holds. Code 2 gives 512;
    // code 6 gives 8192, which the next line cuts to 0x1800.
    const unsigned code = std::min<unsigned>(info[dsk_track::SIZE_CODE_AT], 6);
    return std::min<std::size_t>(std::size_t{128} << code, dsk_track::MAX_STANDARD_SECTOR_SIZE);
}

// Checks one track whose place and size the caller has already put in the image. The lookups below
// index the image without further checks, so they rely on the bounds proved here.
medium_fault read_track_info(dsk_image& image, unsigned index)
{
    // Tracks lie side by side, so with two sides index 5 is track 2 side 1. The caller has ruled
    // out zero sides.
    const unsigned track = index / image.sides;
    const unsigned side = index % image.sides;
    const std::size_t at = image.track_at[index];
    const std::size_t size = image.track_size[index];
    if (size < dsk_track::INFO_SIZE || at + size > image.bytes.size())
        return describe_fault("disk image cut short in track %u side %u", track, side);
    const std::span<const std::uint8_t> info = image.bytes.subspan(at, dsk_track::INFO_SIZE);
    // The sector count is checked before the loop below uses it to step through the sector list.
    if (!starts_with(info, dsk_track::MATCH) || info[dsk_track::TRACK_AT] != track
        || info[dsk_track::SIDE_AT] != side || info[dsk_track::SECTOR_COUNT_AT] > dsk_track::MAX_SECTORS)
        return describe_fault("damaged track information block, track %u side %u", track, side);
    std::size_t data = 0;
    for (std::size_t s = 0; s < info[dsk_track::SECTOR_COUNT_AT]; ++s)
        data += stored_sector_size(image, info, s);
    // The subtraction can't wrap, since size is at least INFO_SIZE by now. Nine sectors of 512
    // bytes exactly fill a track of 0x1300; spare bytes after the sectors are accepted.
    if (data > size - dsk_track::INFO_SIZE)
        return describe_fault("damaged track information block, track %u side %u: sectors past the track", track, side);
    return {};
}

}  // namespace

bool is_dsk_image(std::span<const std::uint8_t> bytes)
{
    return starts_with(bytes, dsk::STANDARD_MATCH) || starts_with(bytes, dsk::EXTENDED_MATCH);
}

bool has_dsk_structure(std::span<const std::uint8_t> bytes)
{
    dsk_image image;
    return !read_dsk_image(bytes, image).found();
}

// Use the image only when no fault comes back: after one it is partly filled, with the failing
// track already noted.
medium_fault read_dsk_image(std::span<const std::uint8_t> bytes, dsk_image& image)
{
    // Clearing also sets every track_at to 0, the mark of an absent track. No real track can lie
    // there, as the first starts at 0x100.
    image = {};
    image.bytes = bytes;
    if (!is_dsk_image(bytes))
        return describe_fault("not a disk image");
    // From here on the fixed offsets and the whole size table are known to lie within the bytes.
    if (bytes.size() < dsk::INFO_SIZE)
        return describe_fault("disk image cut short in its disk information block");
    image.extended = starts_with(bytes, dsk::EXTENDED_MATCH);
    image.tracks = bytes[dsk::TRACKS_AT];
    image.sides = bytes[dsk::SIDES_AT];
    const std::size_t count = std::size_t{image.tracks} * image.sides;
    // This keeps the division by sides valid and the track arrays in bounds: two sides allow at
    // most 102 tracks. Zero tracks pass, giving an image without any.
    if (image.sides < 1 || image.sides > 2 || count > dsk::MAX_TRACKS)
        return describe_fault("damaged disk information block: %u tracks, %u sides", image.tracks, image.sides);
    const std::size_t standard_size = load_word(bytes.subspan(dsk::TRACK_SIZE_AT));
    std::size_t at = dsk::INFO_SIZE;
    for (unsigned i = 0; i < count; ++i) {
        const std::size_t size =
            image.extended ? bytes[dsk::TRACK_SIZE_TABLE_AT + i] * dsk::TRACK_SIZE_UNIT : standard_size;
        if (size == 0)
            continue;  // the extended layout's unformatted track
        // Both must be stored before read_track_info, which takes them from the image.
        image.track_at[i] = at;
        image.track_size[i] = size;
        if (const medium_fault problem = read_track_info(image, i); problem.found())
            return problem;
        // Steps by the stated size, not by the sum of the sectors, so spare bytes at a track's end
        // are passed over. An absent track takes no room and leaves the position alone.
        at += size;
    }
    return {};
}

bool has_dsk_track(const dsk_image& image, unsigned track, unsigned side)
{
    // The range tests must precede the lookup: side 1 of a one-sided image would otherwise index
    // the next track.
    return track < image.tracks && side < image.sides && image.track_at[track * image.sides + side] != 0;
}

unsigned count_dsk_sectors(const dsk_image& image, unsigned track, unsigned side)
{
    if (!has_dsk_track(image, track, side))
        return 0;
    return image.bytes[image.track_at[track * image.sides + side] + dsk_track::SECTOR_COUNT_AT];
}

// The image stores no sector offsets, so the place is found by adding up the sizes of the sectors
// listed earlier. With ids 1 to 9 in order at 512 bytes each, id 3 lies 0x400 past the information
// block. Ids may come in any order; of duplicates the first wins. When nothing is found, sector is
// left as it was.
bool find_dsk_sector(const dsk_image& image, unsigned track, unsigned side, std::uint8_t id, dsk_sector& sector)
{
    if (!has_dsk_track(image, track, side))
        return false;
    const unsigned index = track * image.sides + side;
    const std::span<const std::uint8_t> info = image.bytes.subspan(image.track_at[index], dsk_track::INFO_SIZE);
    std::size_t data_at = image.track_at[index] + dsk_track::INFO_SIZE;
    for (std::size_t s = 0; s < info[dsk_track::SECTOR_COUNT_AT]; ++s) {
        const std::size_t size = stored_sector_size(image, info, s);
        if (info[dsk_track::SECTOR_INFO_AT + s * dsk_track::SECTOR_INFO_SIZE + dsk_track::SECTOR_ID_AT] == id) {
            sector = {data_at, size};
            return true;
        }
        data_at += size;
    }
    return false;
}

void make_plus3_image(std::span<std::uint8_t, plus3_format::IMAGE_SIZE> image)
{
    // The zeros stand for whatever isn't set below: the rest of the creator field, the side
    // numbers and the unused bytes.
    std::fill(image.begin(), image.end(), 0);
    std::copy(dsk::STANDARD_SIGNATURE.begin(), dsk::STANDARD_SIGNATURE.end(), image.begin());
    std::copy(dsk::OWN_CREATOR.begin(), dsk::OWN_CREATOR.end(), image.begin() + dsk::CREATOR_AT);
    image[dsk::TRACKS_AT] = plus3_format::TRACKS;
    image[dsk::SIDES_AT] = plus3_format::SIDES;
    store_word(image.subspan(dsk::TRACK_SIZE_AT), plus3_format::TRACK_SIZE);
    for (unsigned t = 0; t < plus3_format::TRACKS; ++t) {
        // With one side, the track number is also the track's index in the image. Track 39 starts
        // at 189952 and ends exactly at IMAGE_SIZE.
        const std::span<std::uint8_t> track =
            image.subspan(dsk::INFO_SIZE + t * plus3_format::TRACK_SIZE, plus3_format::TRACK_SIZE);
        std::copy(dsk_track::SIGNATURE.begin(), dsk_track::SIGNATURE.end(), track.begin());
        track[dsk_track::TRACK_AT] = static_cast<std::uint8_t>(t);
        track[dsk_track::DATA_RATE_AT] = plus3_format::DATA_RATE;
        track[dsk_track::RECORDING_MODE_AT] = plus3_format::RECORDING_MODE;
        track[dsk_track::SIZE_CODE_AT] = plus3_format::SIZE_CODE;
        track[dsk_track::SECTOR_COUNT_AT] = plus3_format::SECTORS;
        track[dsk_track::GAP_AT] = plus3_format::GAP_FORMAT;
        track[dsk_track::FILLER_AT] = plus3_format::FILLER;
        for (unsigned s = 0; s < plus3_format::SECTORS; ++s) {
            const std::span<std::uint8_t> entry =
                track.subspan(dsk_track::SECTOR_INFO_AT + s * dsk_track::SECTOR_INFO_SIZE, dsk_track::SECTOR_INFO_SIZE);
            entry[dsk_track::SECTOR_TRACK_AT] = static_cast<std::uint8_t>(t);
            entry[dsk_track::SECTOR_ID_AT] = static_cast<std::uint8_t>(plus3_format::FIRST_SECTOR_ID + s);
            entry[dsk_track::SECTOR_SIZE_CODE_AT] = plus3_format::SIZE_CODE;
        }
        // The filler equals cpm_entry::FREE, so every directory entry of the new disk reads as
        // free; zeros would read as files of user 0.
        std::fill(track.begin() + dsk_track::INFO_SIZE, track.end(), plus3_format::FILLER);
    }
    // The first sector of track 0 starts at 0x200. This must follow the loop, whose filler would
    // overwrite it.
    const std::span<std::uint8_t> layout = image.subspan(dsk::INFO_SIZE + dsk_track::INFO_SIZE, boot_format::SIZE);
    layout[boot_format::FORMAT_AT] = boot_format::FORMAT_PLUS3;
    layout[boot_format::SIDES_AT] = boot_format::SIDES_SINGLE;
    layout[boot_format::TRACKS_AT] = plus3_format::TRACKS;
    layout[boot_format::SECTORS_AT] = plus3_format::SECTORS;
    layout[boot_format::SECTOR_SHIFT_AT] = plus3_format::SIZE_CODE;
    layout[boot_format::RESERVED_TRACKS_AT] = plus3_format::RESERVED_TRACKS;
    // Shifts count from 128 bytes, so 3 means 1024. The 39 tracks after the reserved one then give
    // 175 whole blocks, and the two directory blocks 64 entries.
    layout[boot_format::BLOCK_SHIFT_AT] = plus3_format::BLOCK_SHIFT;
    layout[boot_format::DIRECTORY_BLOCKS_AT] = plus3_format::DIRECTORY_BLOCKS;
    layout[boot_format::GAP_RW_AT] = plus3_format::GAP_RW;
    layout[boot_format::GAP_FORMAT_AT] = plus3_format::GAP_FORMAT;
}
