// LeakyProgram.cpp - loses one allocation and exits with success. Under the
// sanitizer suite's leak checking it must fail: the test that runs it
// expects the failure, so a suite that stopped catching leaks shows.
#include <cstdio>
#include <cstdlib>

namespace {
void* volatile g_kept = nullptr;
}

int main(int argc, char**) {
    g_kept = std::malloc(4096 + static_cast<size_t>(argc));
    g_kept = nullptr;  // the only pointer to it is gone
    std::puts("leaky program: one block of 4 KiB lost");
    return 0;
}
