// ModulePinWin.cpp - ModulePin's module reference with GetModuleHandleEx,
// dropped with FreeLibrary.
#include "ModulePin.h"

#include <windows.h>

namespace platform {
namespace {

// An address inside this module.
void Anchor() {}

}  // namespace

void* ModulePin::ReferenceOwnModule() {
    HMODULE module = nullptr;
    // Without GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT the module's
    // reference count goes up by one; FreeLibrary in Release takes it back.
    if (!GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS, reinterpret_cast<LPCWSTR>(&Anchor), &module) ||
        !module)
        return nullptr;
    if (module == GetModuleHandleW(nullptr)) {  // the executable itself
        FreeLibrary(module);
        return nullptr;
    }
    return module;
}

void ModulePin::DropModuleReference(void* module) { FreeLibrary(static_cast<HMODULE>(module)); }

}  // namespace platform
