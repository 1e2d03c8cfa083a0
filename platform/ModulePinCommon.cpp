// ModulePinCommon.cpp - what ModulePin does the same on every system: one
// reference per pin, and the count of pins held.
#include "ModulePin.h"

#include <atomic>

namespace platform {
namespace {

std::atomic<int> g_pinsHeld{0};

}  // namespace

bool ModulePin::Acquire() {
    if (handle_) return true;
    handle_ = ReferenceOwnModule();
    if (!handle_) return false;
    ++g_pinsHeld;
    return true;
}

void ModulePin::Release() {
    if (!handle_) return;
    DropModuleReference(handle_);
    handle_ = nullptr;
    --g_pinsHeld;
}

int ModulePinsHeld() { return g_pinsHeld.load(); }

}  // namespace platform
