// The input as a medium: recognised over the table of media, and read whole
// into memory, up to MEDIUM_LIMIT, where it must be. Its reader hands each
// file on as it finds it, keeping none, so that a tape of many tiny blocks
// costs no more than its bytes.
#include "medium_input.h"

#include "byte_io.h"
#include "fail.h"
#include "shown_bytes.h"
#include "system.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>

namespace srcunpack {

namespace {

[[noreturn]] void fail_too_large(const medium_state& input)
{
    fail_at(input.path, "larger than %u MiB: not a medium this program reads\n", MEDIUM_LIMIT_MIB);
}

void release_image(medium_state& input)
{
    std::free(input.image);
    input.image = nullptr;
    input.image_size = 0;
}

// A medium is small: it is read whole, in a buffer of its size, which doubles
// should it go on. A longer file is refused by its size, before it is read; a
// stream that tells none (a device) once it has given more than the limit.
// Once only; false for a file too large when a medium of that size may still
// be a plain container, which is read as it comes.
bool read_image(medium_state& input)
{
    if (input.image != nullptr)
        return true;
    const bool for_recognition = input.recognised == nullptr;
    if (std::fseek(input_file, 0, SEEK_END) != 0)
        fail("%s: can't seek in %s: %s\n", program_name, shown_typed(input.path), error_text(seek_error(input_file, errno)));
    const long long size = std::ftell(input_file);  // -1 where it cannot tell
    if (size > static_cast<long long>(MEDIUM_LIMIT)) {
        if (for_recognition)
            return false;
        fail_too_large(input);
    }
    if (std::fseek(input_file, 0, SEEK_SET) != 0)
        fail("%s: can't seek in %s: %s\n", program_name, shown_typed(input.path), error_text(seek_error(input_file, errno)));
    // one byte more than the size, so that the first read already sees the end
    std::size_t capacity = std::max(STREAM_BUFFER_SIZE, static_cast<std::size_t>(std::max(size, 0LL)) + 1);
    for (;;) {
        auto* grown = static_cast<std::uint8_t*>(std::realloc(input.image, capacity));
        if (grown == nullptr)
            fail_at(input.path, "no memory to read it whole\n");
        input.image = grown;
        input.image_size += std::fread(input.image + input.image_size, 1, capacity - input.image_size, input_file);
        if (input.image_size < capacity)
            break;
        if (input.image_size > MEDIUM_LIMIT) {
            if (for_recognition) {
                release_image(input);
                return false;
            }
            fail_too_large(input);
        }
        capacity = std::min(2 * capacity, MEDIUM_LIMIT + 1);
    }
    if (std::ferror(input_file))
        fail("%s: can't read %s: %s\n", program_name, shown_typed(input.path), error_text(errno));
    return true;
}

// A long recording shows how far its decoding is, on a terminal only, one
// line written over as it goes and cleared at the end.
void show_progress(void* context, std::uint32_t done_ms, std::uint32_t total_ms, std::size_t files_found)
{
    medium_state& input = *static_cast<medium_state*>(context);
    const std::uint32_t second = done_ms / 1000;
    if (total_ms <= 60000 || (input.progress_shown && second == input.progress_second))
        return;
    input.progress_second = second;
    const unsigned done = second, total = total_ms / 1000;
    std::fprintf(stderr, "\r%u:%02u of %u:%02u, %zu file%s found ", done / 60, done % 60, total / 60, total % 60, files_found,
                 files_found == 1 ? "" : "s");
    std::fflush(stderr);
    input.progress_shown = true;
}

void clear_progress(medium_state& input)
{
    if (!input.progress_shown)
        return;
    std::fprintf(stderr, "\r%40s\r", "");
    std::fflush(stderr);
    input.progress_shown = false;
}

// A recording is decoded once, into its blocks, which every walk then reads
// as it reads a tape image. With -q, no progress line.
void decode_recording(run_state& run, const medium& m)
{
    medium_state& input = run.input;
    if (std::fseek(input_file, 0, SEEK_SET) != 0)
        fail("%s: can't seek in %s: %s\n", program_name, shown_typed(input.path), error_text(seek_error(input_file, errno)));
    const progress_shower shower = run.line.quiet || !is_terminal(STANDARD_ERROR) ? progress_shower{}
                                                                                  : progress_shower{show_progress, &input};
    decoded_recording r = m.read_recording(input_file, shower);
    clear_progress(input);
    if (r.read_error != 0)
        fail("%s: can't read %s: %s\n", program_name, shown_typed(input.path), error_text(r.read_error));
    if (r.fault.found())
        fail_at(input.path, "%s\n", r.fault.text);
    input.image = r.blocks != nullptr ? r.blocks : static_cast<std::uint8_t*>(std::malloc(1));
    if (input.image == nullptr)
        fail_at(input.path, "no memory for the blocks decoded from it\n");
    input.image_size = r.size;
    input.heard_tone = r.heard_tone;
}

// A walk under way: a medium's reader hands its files on with a context
// that it does not know, here the run and the taker of the run's own.
struct run_walk {
    run_state& run;
    run_taker take;
};

bool take_in_run(void* context, const medium_file& file, std::size_t place)
{
    const run_walk& walk = *static_cast<const run_walk*>(context);
    return walk.take(walk.run, file, place);
}

}  // namespace

void release_medium(medium_state& input)
{
    release_image(input);
    release_medium_files(input.files);
}

// The table's order over the input. Signatures are read from the file's first
// bytes without moving the stream, and a plain container's first word as the
// stream gives it, so that a plain file is read as it always was; only a
// medium known by its structure needs the file read whole to be told, and so
// does one whose start promises a structure that the file may not hold (a
// TR-DOS disk whose first file is called PLUS3DOS). A file that cannot be
// read without moving the stream (a FIFO) is a plain one.
const medium& recognise_input(run_state& run)
{
    medium_state& input = run.input;
    const long long got = peek_file_start(input_file, input.first_bytes, sizeof input.first_bytes);
    input.first_size = static_cast<std::size_t>(std::max(got, 0LL));
    const medium* m = got > 0 ? recognise_by_signature({input.first_bytes, input.first_size}) : nullptr;
    if (m == nullptr)
        m = recognise_by_first_word(read_first_word(run));
    if (m != nullptr && m->holds_own_structure != nullptr && got >= 0 && read_image(input))
        if (const medium* other = recognise_instead(*m, {input.image, input.image_size}); other != nullptr)
            m = other;
    if (m == nullptr && got >= 0 && media_known_by_structure() && read_image(input))
        m = recognise_by_structure({input.image, input.image_size});
    input.recognised = m != nullptr ? m : &tap_medium();
    return *input.recognised;
}

// One walk of the medium read whole, each file handed to take in turn.
void walk_files(run_state& run, const medium& m, run_taker take)
{
    medium_state& input = run.input;
    if (input.image == nullptr && m.read_recording != nullptr)
        decode_recording(run, m);
    read_image(input);
    release_medium_files(input.files);
    run_walk walk{run, take};
    input.files.take = take != nullptr ? take_in_run : nullptr;
    input.files.context = &walk;
    m.read_files({input.image, input.image_size}, input.files);
    input.files.take = nullptr;  // the walk is over, and its context with it
    input.files.context = nullptr;
}

void fail_recording(const run_state& run)
{
    fail_at(run.input.path, "a recording of the tape's signal, not its bytes: turn it into a tape image first, "
                            "for instance with audio2tape\n");
}

}  // namespace srcunpack
