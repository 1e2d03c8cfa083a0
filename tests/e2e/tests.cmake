# End to end: the built test effect library through the command-line host and
# the host kit (label "e2e").
zub_test_executable(e2e_tests LABEL "e2e"
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/EndToEndTest.cpp
  LIBS zub_testgl
  DEFINITIONS FFGL_RENDER_EXE="$<TARGET_FILE:ffgl-render>" TEST_EFFECT_SO="$<TARGET_FILE:zub_test_effect>"
  DEPENDS ffgl-render zub_test_effect)
