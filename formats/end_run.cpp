#include "fail.h"

#include <csetjmp>
#include <cstdlib>

namespace {

std::jmp_buf* run_end;  // where a run under run_ending_here ends; null: the process ends

// The status a longjmp carries: never 0, which setjmp's own return means.
constexpr int RETURNED = 0x100;

}  // namespace

void end_run(int status)
{
    if (run_end != nullptr)
        std::longjmp(*run_end, status == 0 ? RETURNED : status);
    std::exit(status);  // flushes and closes every open stream
}

int run_ending_here(void (*body)(void* context), void* context)
{
    std::jmp_buf here;
    std::jmp_buf* const outer = run_end;
    run_end = &here;
    const int ended = setjmp(here);
    if (ended == 0)
        body(context);
    run_end = outer;
    return ended == RETURNED ? 0 : ended;
}
