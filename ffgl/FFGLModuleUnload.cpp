// FFGLModuleUnload.cpp - what a plug-in module hands back when it is unloaded.
//
// Every plug-in module links its own copy of the C++ runtime (libstdc++,
// statically: cmake/ZubHelpers.cmake). That copy allocates an emergency pool
// for exceptions thrown while memory runs out (about 72 KiB) when the module
// is loaded, and never frees it: a host that loads and unloads the plug-in
// again and again would lose the pool every time. The runtime's own release
// function for it (__gnu_cxx::__freeres, which leak checkers call at exit)
// runs here, in the destructor of the module's first-constructed object, so
// after every other static destructor of the module. It is linked only into
// plug-in modules, never into a program that shares the system's runtime.
#include <cstddef>  // the runtime's configuration: __GLIBCXX__ for libstdc++

#if defined(__GLIBCXX__)

namespace __gnu_cxx {
void __freeres() noexcept;
}

namespace {

struct RuntimePoolRelease {
    ~RuntimePoolRelease() { __gnu_cxx::__freeres(); }
};

__attribute__((init_priority(101))) RuntimePoolRelease g_runtimePoolRelease;

}  // namespace

#endif
