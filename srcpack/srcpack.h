// srcpack: plain text on standard input to a GENS source file in a container.
#pragma once

namespace srcpack {

void set_up_process();  // once per process, before the first run
int run(int argc, char* argv[]);

}  // namespace srcpack
