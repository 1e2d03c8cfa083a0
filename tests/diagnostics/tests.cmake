# Diagnostics and host time (label "diagnostics"): the host time unit, the
# performance log and the pass times, on the CPU with a GL spy, in-process
# through the framework's test effect, and end to end through ffgl-render.
zub_test_executable(diagnostics_tests LABEL "diagnostics"
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/GLSpy.cpp ${CMAKE_CURRENT_LIST_DIR}/HostTimeTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/PerfLogTest.cpp ${CMAKE_CURRENT_LIST_DIR}/PassTimesTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/TimeUnitCliTest.cpp
  LIBS zub_fxtestplugin
  DEFINITIONS PYRO_PLUGIN_SO="$<TARGET_FILE:zub_pyroglimmer>" TEST_EFFECT_SO="$<TARGET_FILE:zub_test_effect>"
    FFGL_RENDER_EXE="$<TARGET_FILE:ffgl-render>"
    EFFECT_EXPECTED_DIR="${CMAKE_CURRENT_LIST_DIR}/../effect/expected"
  DEPENDS zub_pyroglimmer zub_test_effect ffgl-render)
