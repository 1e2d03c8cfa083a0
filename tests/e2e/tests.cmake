# End to end: the built test effect library through the command-line host and
# the host kit (label "e2e").
add_executable(e2e_tests
  ${CMAKE_CURRENT_LIST_DIR}/EndToEndTest.cpp)
target_link_libraries(e2e_tests PRIVATE zub_testgl GTest::gtest_main)
target_compile_definitions(e2e_tests PRIVATE
  FFGL_RENDER_EXE="$<TARGET_FILE:ffgl-render>"
  TEST_EFFECT_SO="$<TARGET_FILE:zub_test_effect>")
add_dependencies(e2e_tests ffgl-render zub_test_effect)
zub_warnings(e2e_tests)
gtest_discover_tests(e2e_tests PROPERTIES LABELS "e2e" DISCOVERY_TIMEOUT 60)
