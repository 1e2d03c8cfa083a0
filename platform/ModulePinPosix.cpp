// ModulePinPosix.cpp - ModulePin's module reference with dladdr and
// dlopen(RTLD_NOLOAD), dropped with dlclose.
#include "ModulePin.h"

#include <dlfcn.h>

namespace platform {
namespace {

// An address inside this module.
void Anchor() {}

}  // namespace

void* ModulePin::ReferenceOwnModule() {
    Dl_info info{};
    if (dladdr(reinterpret_cast<void*>(&Anchor), &info) == 0 || !info.dli_fname || !info.dli_fname[0]) return nullptr;
    // The main program's own path opens nothing with RTLD_NOLOAD: code
    // linked into an executable is never unloaded and needs no pin.
    void* handle = dlopen(info.dli_fname, RTLD_NOW | RTLD_NOLOAD);
    if (!handle) return nullptr;
    void* program = dlopen(nullptr, RTLD_NOW);
    const bool isProgram = handle == program;
    if (program) dlclose(program);
    if (isProgram) {
        dlclose(handle);
        return nullptr;
    }
    return handle;
}

void ModulePin::DropModuleReference(void* module) { dlclose(module); }

}  // namespace platform
