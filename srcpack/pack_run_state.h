// What a run of srcpack holds beyond the output stream, the header and the
// checksums, which stay the container writer's: plain data, passed to what
// uses it, reset by one assignment once its image is released, so that a run
// ended anywhere (end_run) leaves nothing the next one must undo.
#pragma once

#include "image_edit.h"
#include "trdos_writer.h"

namespace srcpack {

struct container_option;

// The options that go before the container's option.
struct run_options {
    const char* tape_name;  // -n NAME, or null: the path as typed
    bool quiet;             // -q: no echo, no progress lines
    bool keep_comments;     // -c
    bool strict;            // -e: a warning fails the run
    bool append;            // -a: onto an existing file of the container's kind
};

struct run_state {
    run_options options;
    const container_option* container;  // the container option's row
    const char* path;                   // FILE or IMAGE, as typed
    trdos_name hobeta_name;             // -hobeta: FILE's own name, or -n's
    image_edit edit;                    // IMAGE NAME, or FILE with -a: the image the file is added to
};

}  // namespace srcpack
