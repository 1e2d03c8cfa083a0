// ModulePinWin.cpp - ModulePin with GetModuleHandleEx and FreeLibrary.
#include "ModulePin.h"

#include <windows.h>

#include <atomic>

namespace platform {
namespace {

std::atomic<int> g_pinsHeld{0};

// An address inside this module.
void Anchor() {}

}  // namespace

bool ModulePin::Acquire() {
    if (handle_) return true;
    HMODULE module = nullptr;
    // Without GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT the module's
    // reference count goes up by one; FreeLibrary in Release takes it back.
    if (!GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS, reinterpret_cast<LPCWSTR>(&Anchor), &module) ||
        !module)
        return false;
    if (module == GetModuleHandleW(nullptr)) {  // the executable itself
        FreeLibrary(module);
        return false;
    }
    handle_ = module;
    ++g_pinsHeld;
    return true;
}

void ModulePin::Release() {
    if (!handle_) return;
    FreeLibrary(static_cast<HMODULE>(handle_));
    handle_ = nullptr;
    --g_pinsHeld;
}

int ModulePinsHeld() { return g_pinsHeld.load(); }

}  // namespace platform
