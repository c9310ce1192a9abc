// The container options of srcpack's command line, one row each: its word,
// what it writes and says, the options it takes, how its file is begun and
// finished. The usage lines, the misuse messages and the run come from it.
#pragma once

#include "kinds.h"
#include "pack_run_state.h"

#include <cstddef>
#include <span>

namespace srcpack {

struct container_option {
    const char* option;   // its word on the command line
    const kind_info& kind;  // the kind word, the container's name, the longest record stream
    const char* operands;   // what follows it in its usage line
    bool takes_name;        // -n NAME
    // IMAGE NAME: the image the file goes into; null: FILE is the container
    const image_kind* image;
    // -a: FILE is an image of this kind the file goes into; null: no -a
    const image_kind* appends_to;
    // FILE created as the row needs it (a name checked first, the bytes
    // gathered for another form); null: create_output alone
    void (*create)(run_state& state);
    bool (*write_header)(const run_state& state);  // false: the header could not be written
    void (*finish)(const run_state& state, std::size_t length);
};

extern const std::span<const container_option> CONTAINER_OPTIONS;

const container_option* container_option_of(const char* word);

}  // namespace srcpack
