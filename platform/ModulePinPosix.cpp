// ModulePinPosix.cpp - ModulePin with dladdr and dlopen(RTLD_NOLOAD).
#include "ModulePin.h"

#include <dlfcn.h>

#include <atomic>

namespace platform {
namespace {

std::atomic<int> g_pinsHeld{0};

// An address inside this module.
void Anchor() {}

}  // namespace

bool ModulePin::Acquire() {
    if (handle_) return true;
    Dl_info info{};
    if (dladdr(reinterpret_cast<void*>(&Anchor), &info) == 0 || !info.dli_fname || !info.dli_fname[0]) return false;
    // The main program's own path opens nothing with RTLD_NOLOAD: code
    // linked into an executable is never unloaded and needs no pin.
    void* handle = dlopen(info.dli_fname, RTLD_NOW | RTLD_NOLOAD);
    if (!handle) return false;
    void* program = dlopen(nullptr, RTLD_NOW);
    const bool isProgram = handle == program;
    if (program) dlclose(program);
    if (isProgram) {
        dlclose(handle);
        return false;
    }
    handle_ = handle;
    ++g_pinsHeld;
    return true;
}

void ModulePin::Release() {
    if (!handle_) return;
    dlclose(handle_);
    handle_ = nullptr;
    --g_pinsHeld;
}

int ModulePinsHeld() { return g_pinsHeld.load(); }

}  // namespace platform
