# The macOS build, checked from here (label "macos"): nothing on this machine
# can load a Mach-O file, so the bundle is inspected (test_bundle.py) and
# each architecture's build tree is brought up to date with warnings as
# errors (compile-check.sh). `make test` makes the bundle first when Zig is
# installed; without it these tests report "skipped". The release archives
# of `make dist` are built and unpacked by the "dist" test.

# The macOS platform files that build on Linux too (no Apple header), run here.
zub_test_executable(macos_platform_tests LABEL "macos"
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/MacPlatformTest.cpp ${PROJECT_SOURCE_DIR}/platform/FontFoldersMac.cpp
    ${PROJECT_SOURCE_DIR}/platform/GLContextMac.cpp ${PROJECT_SOURCE_DIR}/platform/FilesPosix.cpp ${PROJECT_SOURCE_DIR}/platform/FilesCommon.cpp
    ${PROJECT_SOURCE_DIR}/platform/PlatformPosix.cpp
  INCLUDE_DIRS ${PROJECT_SOURCE_DIR}/platform
  LIBS ${CMAKE_DL_LIBS})

# The rest checks the macOS build's output (not sanitized, nothing to add).
if(ZUB_SANITIZE)
  return()
endif()
set(ZUB_MACOS_BUILD_DIR ${PROJECT_SOURCE_DIR}/build-macos CACHE PATH "The macOS build trees and bundle (make macos)")
set(ZUB_WINDOWS_BUILD_DIR ${PROJECT_SOURCE_DIR}/build-win CACHE PATH "The mingw-w64 build tested under Wine")
find_program(ZUB_PYTHON3 python3 REQUIRED)
add_test(NAME macos_bundle
  COMMAND ${ZUB_PYTHON3} ${CMAKE_CURRENT_LIST_DIR}/test_bundle.py ${ZUB_MACOS_BUILD_DIR}/ZubPyroglimmer.bundle
          ${PROJECT_VERSION})
foreach(arch arm64 x86_64)
  add_test(NAME macos_compile_${arch}
    COMMAND ${CMAKE_CURRENT_LIST_DIR}/compile-check.sh ${ZUB_MACOS_BUILD_DIR} ${arch})
  # Each brings its own build tree up to date; never two compilers of ours at once.
  set_tests_properties(macos_compile_${arch} PROPERTIES RESOURCE_LOCK macos_build)
endforeach()
set_tests_properties(macos_bundle macos_compile_arm64 macos_compile_x86_64 PROPERTIES
  LABELS "macos" SKIP_RETURN_CODE 77 TIMEOUT 1200)

add_test(NAME dist
  COMMAND ${CMAKE_CURRENT_LIST_DIR}/dist-check.sh ${PROJECT_VERSION} ${CMAKE_CURRENT_BINARY_DIR}/dist-test
          ${CMAKE_BINARY_DIR} ${ZUB_WINDOWS_BUILD_DIR} ${ZUB_MACOS_BUILD_DIR}/ZubPyroglimmer.bundle)
set_tests_properties(dist PROPERTIES LABELS "macos;dist" SKIP_RETURN_CODE 77 TIMEOUT 600)

# The shaders stay within macOS's OpenGL 4.1 core profile.
add_test(NAME macos_glsl_core41 COMMAND ${ZUB_PYTHON3} ${CMAKE_CURRENT_LIST_DIR}/glsl_core41.py ${PROJECT_SOURCE_DIR})
set_tests_properties(macos_glsl_core41 PROPERTIES LABELS "macos")

