// ModulePin.h - keeps the plug-in library mapped while a thread of ours runs.
//
// A host may unload the library (dlclose, FreeLibrary) without
// de-initialising it first. A thread the library started would then run in
// unmapped code. A ModulePin holds one extra reference to the module that
// contains this code, taken before such a thread starts and dropped only
// after the thread was joined, on a host call (never from the thread itself,
// and never from library unload).
//
// POSIX: dladdr finds the module, dlopen(RTLD_NOLOAD) adds a reference and
// dlclose drops it. Windows: GetModuleHandleEx from an address adds a
// reference and FreeLibrary drops it. Code linked into an executable has no
// module to pin; Acquire then answers false and nothing is needed.
//
// Not thread-safe: one owner acquires and releases.
#pragma once

namespace platform {

class ModulePin {
public:
    ModulePin() = default;
    ~ModulePin() { Release(); }
    ModulePin(const ModulePin&) = delete;
    ModulePin& operator=(const ModulePin&) = delete;

    // Takes the reference (once; again after Release). False when this code
    // is not in a loadable module or the reference could not be taken.
    bool Acquire();
    // Drops the reference, when held.
    void Release();
    bool Held() const { return handle_ != nullptr; }

private:
    // The system's part (ModulePinPosix.cpp, ModulePinWin.cpp): a new
    // reference to the module this code is in, or nullptr (none, or code
    // linked into the executable); and dropping such a reference.
    static void* ReferenceOwnModule();
    static void DropModuleReference(void* module);

    void* handle_ = nullptr;
};

// Module references taken and not yet dropped by every ModulePin of this
// module (tests).
int ModulePinsHeld();

}  // namespace platform
