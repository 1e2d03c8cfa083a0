# Cross-compiling the Windows x64 build with Debian's mingw-w64 (POSIX thread
# model, so std::mutex and std::call_once work; winpthread is linked
# statically, see the top-level CMakeLists.txt).
#   cmake -S . -B build-win -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(ZUB_MINGW_PREFIX x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${ZUB_MINGW_PREFIX}-gcc-posix)
set(CMAKE_CXX_COMPILER ${ZUB_MINGW_PREFIX}-g++-posix)
set(CMAKE_RC_COMPILER ${ZUB_MINGW_PREFIX}-windres)
set(CMAKE_OBJDUMP ${ZUB_MINGW_PREFIX}-objdump)
set(CMAKE_FIND_ROOT_PATH /usr/${ZUB_MINGW_PREFIX})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
