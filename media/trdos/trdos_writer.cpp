// TR-DOS writes, as TR-DOS itself makes them: a new file at the first free
// sector, never in a gap a deleted file left (only compacting the disk fills
// one), and the system sector's counts kept up.
#include "trdos_writer.h"

#include "bytes.h"
#include "trdos_files.h"

#include <algorithm>
#include <iterator>
#include <cstring>

namespace {

// The catalogue as a write needs it: what the reader makes of it, and where
// its entries and sectors end.
struct catalogue {
    // When set by the reader's checks, the fields below keep their starting values; callers must
    // look at it first.
    medium_fault fault;
    unsigned entries;       // before the end mark
    unsigned deleted;       // entries whose first byte marks a deleted file
    int found;              // the last entry of a live file of the name, or -1; another tool may leave two
    std::size_t used_end;   // the logical sector after every entry's sectors, the deleted ones' included
};

bool has_name(std::span<const std::uint8_t> entry, const trdos_name& name)
{
    return std::memcmp(entry.data(), name.field, trd_entry::NAME_SIZE) == 0 && entry[trd_entry::TYPE_AT] == name.type;
}

// Runs a reader only for its verdict, so that writing refuses whatever reading reports as a fault.
// The fault is copied out before the list is released.
medium_fault fault_of_reading(std::span<const std::uint8_t> bytes, void (*read)(std::span<const std::uint8_t>, medium_files&))
{
    medium_files list{};
    read(bytes, list);
    const medium_fault fault = list.fault;
    release_medium_files(list);
    return fault;
}

// With a null name it only checks the disk. The reader's tests come first, as the loop and the
// system sector's fields rely on an image that is long enough.
catalogue read_catalogue(std::span<const std::uint8_t> image, const trdos_name* name)
{
    catalogue c{};
    c.found = -1;
    if (!is_trd(image))
        c.fault = describe_fault("not a TR-DOS disk image");
    else if (const medium_fault damage = fault_of_reading(image, read_trd_files); damage.found())
        c.fault = describe_fault("damaged disk: %s", damage.text);
    if (c.fault.found())
        return c;
    // Ends at the end mark or after 128 entries. Deleted entries count as well, since they still
    // take up places in the catalogue.
    for (; c.entries < trd::MAX_FILES; ++c.entries) {
        const std::span<const std::uint8_t> entry = image.subspan(c.entries * trd_entry::SIZE, trd_entry::SIZE);
        if (entry[trd_entry::NAME_AT] == trd_entry::END)
            break;
        c.deleted += entry[trd_entry::NAME_AT] == trd_entry::DELETED;
        if (name != nullptr && entry[trd_entry::NAME_AT] != trd_entry::DELETED && has_name(entry, *name))
            c.found = static_cast<int>(c.entries);
        // Deleted files' sectors are included, because a new file goes after them and not into
        // their gap. Track 2, sector 8 and 5 sectors end at 2 × 16 + 8 + 5 = 45.
        const std::size_t end = entry[trd_entry::FIRST_TRACK_AT] * std::size_t{trd::SECTORS_A_TRACK}
                                + entry[trd_entry::FIRST_SECTOR_AT] + entry[trd_entry::SECTORS_AT];
        c.used_end = std::max(c.used_end, end);
    }
    // Where the next file would go. It must be a real sector number, not before the end of any
    // entry's sectors and not in track 0: on a blank disk used_end is 0, and the last test is what
    // demands at least sector 16.
    const std::size_t first_free = image[trd::FIRST_FREE_TRACK_AT] * std::size_t{trd::SECTORS_A_TRACK}
                                   + image[trd::FIRST_FREE_SECTOR_AT];
    if (image[trd::FILE_COUNT_AT] != c.entries)
        c.fault = describe_fault("damaged disk: its system sector counts %u files, its catalogue %u",
                                 image[trd::FILE_COUNT_AT], c.entries);
    else if (image[trd::FIRST_FREE_SECTOR_AT] >= trd::SECTORS_A_TRACK || first_free < c.used_end
             || first_free < trd::FIRST_FILE_TRACK * std::size_t{trd::SECTORS_A_TRACK})
        c.fault = describe_fault("damaged disk: its system sector's first free sector lies inside a file");
    return c;
}

// Sets bytes 0-13 and leaves the place to the caller, as only a .trd entry has one. The length
// must not exceed MAX_FILE_LENGTH: the sector count is a byte, and 65,280 bytes already take 255
// sectors.
void fill_entry(std::span<std::uint8_t> entry, const trdos_name& name, std::size_t length)
{
    std::memcpy(entry.data() + trd_entry::NAME_AT, name.field, trd_entry::NAME_SIZE);
    entry[trd_entry::TYPE_AT] = name.type;
    store_word(entry.subspan(trd_entry::START_AT), trd_entry::SOURCE_START);
    store_word(entry.subspan(trd_entry::LENGTH_AT), static_cast<unsigned>(length));
    entry[trd_entry::SECTORS_AT] = static_cast<std::uint8_t>(sectors_for(length));
}

// The data and zeros to the end of its last sector.
void copy_sectors(std::span<std::uint8_t> to, std::span<const std::uint8_t> data)
{
    // The target may run on past the file; only the file's own sectors are written. For 300 bytes,
    // bytes 300-511 become zeros, so nothing of an older file stays in the last sector.
    std::copy(data.begin(), data.end(), to.begin());
    std::fill(to.begin() + static_cast<std::ptrdiff_t>(data.size()),
              to.begin() + static_cast<std::ptrdiff_t>(sectors_for(data.size()) * trd::SECTOR_SIZE), 0);
}

medium_fault catalogue_full(unsigned deleted)
{
    return describe_fault("left as it was: catalogue full (%u entries, %u deleted): compact the disk first", trd::MAX_FILES,
                          deleted);
}

}  // namespace

medium_fault parse_trdos_name(std::string_view text, trdos_name& name)
{
    // The last dot parts name and type: A.B.C is the name A.B, while A.B alone is refused for its
    // type B. A lower-case c is refused too.
    const std::size_t dot = text.rfind('.');
    if (dot != std::string_view::npos) {
        if (text.size() != dot + 2 || text[dot + 1] != 'C')
            return describe_fault("the type must be C, a code file");
        text = std::string_view(text.data(), dot);
    }
    return parse_trdos_base_name(text, name);
}

medium_fault parse_trdos_base_name(std::string_view text, trdos_name& name)
{
    name = {};
    // Padding the whole field first lets the loop below write just the characters typed.
    std::fill(std::begin(name.field), std::end(name.field), ' ');
    name.type = trd_entry::CODE;
    if (text.empty() || text.size() > trd_entry::NAME_SIZE)
        return describe_fault("the name must be 1 to 8 characters");
    if (text[0] == '#')  // #N chooses the file at place N
        return describe_fault("'#' is not allowed at the start of a file name");
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto byte = static_cast<unsigned char>(text[i]);
        // Printable ASCII only, which also keeps out 0x00 and 0x01: as a first byte they would end
        // the catalogue or mark the file deleted.
        if (byte < 0x20 || byte > 0x7E)
            return describe_fault("byte 0x%02X is not allowed in a file name", byte);
        name.field[i] = byte;
    }
    return {};
}

void make_trd_image(std::span<std::uint8_t, trd::IMAGE_SIZE> image)
{
    // Zeros make the first entry's name start with the end mark and set the file counts to 0, so
    // the catalogue is already a valid empty one.
    std::fill(image.begin(), image.end(), 0);
    image[trd::FIRST_FREE_SECTOR_AT] = 0;
    image[trd::FIRST_FREE_TRACK_AT] = trd::FIRST_FILE_TRACK;
    image[trd::DISK_TYPE_AT] = trd::TYPE_80_2;
    // 159 tracks of 16 sectors, 2,544 in all; track 0 is not counted.
    store_word(std::span(image).subspan(trd::FREE_SECTORS_AT), trd::blank_free_sectors(trd::TYPE_80_2));
    image[trd::MARK_AT] = trd::MARK;
    std::fill_n(image.begin() + trd::PASSWORD_AT, trd::PASSWORD_SIZE, ' ');
    std::fill_n(image.begin() + trd::LABEL_AT, trd::LABEL_SIZE, ' ');
}

medium_fault check_trd_write(std::span<const std::uint8_t> image) { return read_catalogue(image, nullptr).fault; }

// The image is the first size bytes of room, and room must reach to the end of the new file's
// sectors, which may lie past size. All refusals come before the first change to room, so a
// refused write returns the old size and leaves the bytes as they were. The data must not lie
// inside room.
trdos_write write_trd_file(std::span<std::uint8_t> room, std::size_t size, const trdos_name& name,
                           std::span<const std::uint8_t> data)
{
    const std::span<std::uint8_t> image = room.first(size);
    const catalogue c = read_catalogue(image, &name);
    if (c.fault.found())
        return {c.fault, size};
    // In sectors here, unlike trd::capacity, which is in bytes: 160 × 16 = 2,560 for type 0x16.
    const std::size_t capacity = trd::logical_tracks(image[trd::DISK_TYPE_AT]) * std::size_t{trd::SECTORS_A_TRACK};
    std::size_t first_free = image[trd::FIRST_FREE_TRACK_AT] * std::size_t{trd::SECTORS_A_TRACK}
                             + image[trd::FIRST_FREE_SECTOR_AT];
    std::size_t free = load_word(image.subspan(trd::FREE_SECTORS_AT));
    const std::size_t needed = sectors_for(data.size());
    unsigned entry = c.entries;

    // The last file on the disk is rewritten where it is, its sectors free for it.
    const auto old = c.found < 0 ? std::span<std::uint8_t>()
                                 : room.subspan(std::size_t(c.found) * trd_entry::SIZE, trd_entry::SIZE);
    // The old file must have the last entry and its sectors must end just where the free ones
    // begin. With an entry after it, even a deleted one, a new entry is made instead.
    const bool in_place = !old.empty() && unsigned(c.found) + 1 == c.entries
                          && old[trd_entry::FIRST_TRACK_AT] * std::size_t{trd::SECTORS_A_TRACK} + old[trd_entry::FIRST_SECTOR_AT]
                                     + old[trd_entry::SECTORS_AT]
                                 == first_free;
    if (in_place) {
        entry = static_cast<unsigned>(c.found);
        // A file of 5 sectors at 40, with 45 the first free, gives first_free = 40 and 5 more free
        // sectors. Only the local values change, so the disk can still be refused as full.
        first_free -= old[trd_entry::SECTORS_AT];
        free += old[trd_entry::SECTORS_AT];
    } else if (c.entries == trd::MAX_FILES) {
        return {catalogue_full(c.deleted), size};
    }
    // Both tests are needed: the system sector's free count and the room after first_free are
    // separate figures. With 2,560 sectors and 2,550 the first free, 12 more would end at 2,562
    // and are refused.
    if (needed > free || first_free + needed > capacity)
        return {describe_fault("left as it was: the disk is full"), size};

    // every other live file of the name goes, so that the name gives the new one
    for (unsigned e = 0; e < c.entries; ++e) {
        const std::span<std::uint8_t> other = room.subspan(e * trd_entry::SIZE, trd_entry::SIZE);
        // The entry being rewritten in place is passed over, or it would be marked deleted just
        // before its new fields are filled in.
        if ((e != entry || !in_place) && other[trd_entry::NAME_AT] != trd_entry::DELETED && has_name(other, name)) {
            // Only the first byte changes. The entry keeps its place and sectors, which is why
            // neither the file count nor the free sectors are adjusted for it.
            other[trd_entry::NAME_AT] = trd_entry::DELETED;
            room[trd::DELETED_COUNT_AT] = static_cast<std::uint8_t>(room[trd::DELETED_COUNT_AT] + 1);
        }
    }
    const std::span<std::uint8_t> new_entry = room.subspan(entry * trd_entry::SIZE, trd_entry::SIZE);
    fill_entry(new_entry, name, data.size());
    // Sector 40 is stored as sector 40 % 16 = 8 of track 40 / 16 = 2.
    new_entry[trd_entry::FIRST_SECTOR_AT] = static_cast<std::uint8_t>(first_free % trd::SECTORS_A_TRACK);
    new_entry[trd_entry::FIRST_TRACK_AT] = static_cast<std::uint8_t>(first_free / trd::SECTORS_A_TRACK);
    // True for a new entry only; a rewrite in place leaves the count and the end mark as they are.
    if (entry == c.entries) {
        room[trd::FILE_COUNT_AT] = static_cast<std::uint8_t>(c.entries + 1);
        if (entry + 1 < trd::MAX_FILES)  // the catalogue ends after it, whatever an old entry left there
            room[(entry + 1) * trd_entry::SIZE + trd_entry::NAME_AT] = trd_entry::END;
    }
    copy_sectors(room.subspan(first_free * trd::SECTOR_SIZE), data);
    first_free += needed;
    room[trd::FIRST_FREE_SECTOR_AT] = static_cast<std::uint8_t>(first_free % trd::SECTORS_A_TRACK);
    room[trd::FIRST_FREE_TRACK_AT] = static_cast<std::uint8_t>(first_free / trd::SECTORS_A_TRACK);
    // In place, free already includes the old file's sectors, so a change from 5 sectors to 7
    // takes 2 off the stored count.
    store_word(room.subspan(trd::FREE_SECTORS_AT), static_cast<unsigned>(free - needed));
    // an image that ended after its last used track grows to hold the file
    return {{}, std::max(size, first_free * trd::SECTOR_SIZE)};
}

medium_fault check_scl_write(std::span<const std::uint8_t> archive)
{
    if (archive.size() < scl::SIGNATURE.size()
        || std::memcmp(archive.data(), scl::SIGNATURE.data(), scl::SIGNATURE.size()) != 0)
        return describe_fault("not an .scl archive");
    // Guards the reads below: a file of just the 8 signature bytes gets this far, and the reader
    // refuses it before its count is read.
    if (const medium_fault damage = fault_of_reading(archive, read_scl_files); damage.found())
        return describe_fault("damaged archive: %s", damage.text);
    std::size_t end = scl::ENTRIES_AT + archive[scl::COUNT_AT] * scl::ENTRY_SIZE;
    for (unsigned f = 0; f < archive[scl::COUNT_AT]; ++f)
        end += archive[scl::ENTRIES_AT + f * scl::ENTRY_SIZE + trd_entry::SECTORS_AT] * trd::SECTOR_SIZE;
    // The reader lets trailing bytes pass and makes a failing sum a warning only. Writing refuses
    // both, since a new sum written over them would make a damaged archive look whole.
    if (archive.size() != end + scl::SUM_SIZE)
        return describe_fault("damaged archive: bytes after its sum");
    if (load_word(archive.subspan(end)) + (std::uint32_t{load_word(archive.subspan(end + 2))} << 16)
        != sum_scl(archive.first(end)))
        return describe_fault("damaged archive: its sum fails");
    return {};
}

// A size of 0 starts a new archive in room; otherwise the first size bytes must be one that passes
// check_scl_write. Room must hold the result, which can grow by a 14-byte entry and the file's
// sectors, and the sum with them for a new archive.
trdos_write write_scl_file(std::span<std::uint8_t> room, std::size_t size, const trdos_name& name,
                           std::span<const std::uint8_t> data)
{
    if (const medium_fault refusal = size == 0 ? medium_fault{} : check_scl_write(room.first(size)); refusal.found())
        return {refusal, size};
    if (size == 0) {
        std::copy(scl::SIGNATURE.begin(), scl::SIGNATURE.end(), room.begin());
        room[scl::COUNT_AT] = 0;
        size = scl::ENTRIES_AT;
    } else {
        // Both branches leave size at the end of the last file's sectors, without the sum. The
        // refusals below add SUM_SIZE back, as the old sum has not been touched yet.
        size -= scl::SUM_SIZE;
    }
    const unsigned count = room[scl::COUNT_AT];
    std::size_t sectors = 0;
    unsigned deleted = 0;
    int found = -1;
    std::size_t found_at = 0;  // where its sectors are
    std::size_t at = scl::ENTRIES_AT + count * scl::ENTRY_SIZE;
    // Finds the first live file of the name and the place of its sectors, by adding up the sectors
    // before it. Deleted entries are counted as well, since their sectors are in the archive.
    for (unsigned f = 0; f < count; ++f) {
        const std::span<std::uint8_t> entry = room.subspan(scl::ENTRIES_AT + f * scl::ENTRY_SIZE, scl::ENTRY_SIZE);
        deleted += entry[trd_entry::NAME_AT] == trd_entry::DELETED;
        if (found < 0 && entry[trd_entry::NAME_AT] != trd_entry::DELETED && has_name(entry, name)) {
            found = static_cast<int>(f);
            found_at = at;
        }
        sectors += entry[trd_entry::SECTORS_AT];
        at += entry[trd_entry::SECTORS_AT] * trd::SECTOR_SIZE;
    }
    const std::size_t needed = sectors_for(data.size());
    // A file that is replaced keeps its entry, so a full catalogue stops only a new name.
    if (found < 0 && count >= trd::MAX_FILES)
        return {catalogue_full(deleted), size + scl::SUM_SIZE};
    const std::size_t old_sectors =
        found < 0 ? 0 : room[scl::ENTRIES_AT + unsigned(found) * scl::ENTRY_SIZE + trd_entry::SECTORS_AT];
    // The old file's sectors are taken off first: with 2,540 in the archive, replacing 10 by 14
    // gives 2,544, which just fits.
    if (sectors - old_sectors + needed > scl::MAX_SECTORS)
        return {describe_fault("left as it was: the disk is full"), size + scl::SUM_SIZE};

    if (found < 0) {
        // a new entry after the others, and its sectors after theirs
        const std::size_t entry_at = scl::ENTRIES_AT + count * scl::ENTRY_SIZE;
        // Every file's sectors move up 14 bytes to make room for the entry; the ranges overlap,
        // hence memmove. With one file of 2 sectors, the 512 bytes at 23 go to 37 and size becomes
        // 549.
        std::memmove(room.data() + entry_at + scl::ENTRY_SIZE, room.data() + entry_at, size - entry_at);
        size += scl::ENTRY_SIZE;
        room[scl::COUNT_AT] = static_cast<std::uint8_t>(count + 1);
        found = static_cast<int>(count);
        found_at = size;
        size += needed * trd::SECTOR_SIZE;
    } else {
        // the files after it move to its new end
        const std::size_t old_end = found_at + old_sectors * trd::SECTOR_SIZE;
        const std::size_t new_end = found_at + needed * trd::SECTOR_SIZE;
        // Must be done before the new data is copied, as longer data would overwrite the next
        // file. Growing from 2 sectors to 3 at 37 moves what follows from 549 to 805; a shorter
        // file draws it back.
        std::memmove(room.data() + new_end, room.data() + old_end, size - old_end);
        size = size - old_end + new_end;
    }
    const std::span<std::uint8_t> entry = room.subspan(scl::ENTRIES_AT + unsigned(found) * scl::ENTRY_SIZE, scl::ENTRY_SIZE);
    // A full-size entry to fill, of which the first 14 bytes are copied; the last two, a .trd
    // file's place, are not set and not used.
    std::uint8_t full_entry[trd_entry::SIZE];
    fill_entry(full_entry, name, data.size());
    std::memcpy(entry.data(), full_entry, scl::ENTRY_SIZE);
    copy_sectors(room.subspan(found_at), data);
    // Comes last, since the sum covers the count, the entries and the sectors that were just
    // changed.
    const std::uint32_t sum = sum_scl(room.first(size));
    store_word(room.subspan(size), sum & 0xFFFF);
    store_word(room.subspan(size + 2), sum >> 16);
    return {{}, size + scl::SUM_SIZE};
}

void fill_hobeta_header(std::span<std::uint8_t, hobeta::HEADER_SIZE> header, const trdos_name& name, std::size_t length)
{
    std::uint8_t entry[trd_entry::SIZE];
    fill_entry(entry, name, length);
    // Copies the 13 bytes the two layouts share. The sector count is at 13 in an entry but at 14
    // here, behind a zero byte, so it is set by itself.
    std::memcpy(header.data(), entry, trd_entry::SECTORS_AT);
    header[hobeta::ZERO_AT] = 0;
    header[hobeta::SECTORS_AT] = entry[trd_entry::SECTORS_AT];
    // The checksum covers bytes 0-14, so the zero byte and the sector count must be in place
    // before it is taken.
    store_word(header.subspan(hobeta::CHECKSUM_AT), hobeta::checksum(header.data()));
}
