# The Windows build under Wine (label "windows"): build-win/ZubPyroglimmer.dll
# and ffgl-render.exe (make windows) against the Linux build and the expected
# pictures. One CTest test: run-under-wine.sh starts a private X display and a
# fresh Wine prefix once, then runs every case; it reports "skipped" when
# Wine or the Windows build is missing.
#
# Not part of the sanitizer build: the Windows binaries are not sanitized, and
# the Linux references it renders are checked by the effect tests already.
if(ZUB_SANITIZE)
  return()
endif()
set(ZUB_WINDOWS_BUILD_DIR ${PROJECT_SOURCE_DIR}/build-win CACHE PATH "The mingw-w64 build tested under Wine")
add_executable(windows_tests
  ${CMAKE_CURRENT_LIST_DIR}/WindowsBuildTest.cpp
  ${CMAKE_CURRENT_LIST_DIR}/../effect/ExpectedPictureCases.cpp)
target_include_directories(windows_tests PRIVATE ${CMAKE_CURRENT_LIST_DIR}/../effect)
target_link_libraries(windows_tests PRIVATE zub_testgl zub_brand GTest::gtest_main)
target_compile_definitions(windows_tests PRIVATE
  PYRO_PLUGIN_SO="$<TARGET_FILE:zub_pyroglimmer>"
  FFGL_RENDER_EXE="$<TARGET_FILE:ffgl-render>"
  EFFECT_EXPECTED_DIR="${CMAKE_CURRENT_LIST_DIR}/../effect/expected"
  WINDOWS_MISMATCH_DIR="${CMAKE_CURRENT_BINARY_DIR}/windows-mismatch")
add_dependencies(windows_tests zub_pyroglimmer ffgl-render)
zub_warnings(windows_tests)
add_test(NAME windows
  COMMAND ${CMAKE_CURRENT_LIST_DIR}/run-under-wine.sh ${CMAKE_CURRENT_BINARY_DIR}/wine ${ZUB_WINDOWS_BUILD_DIR}
          $<TARGET_FILE:windows_tests>)
set_tests_properties(windows PROPERTIES LABELS "windows" SKIP_RETURN_CODE 77 TIMEOUT 1500)
