# Person matte: the model reader (real, truncated, corrupted and altered
# models), each operator against a direct evaluation, and both built-in
# networks against the output of matte/tools/reference_matte.py, the shared
# inference worker. CPU only.
add_executable(matte_tests
  ${CMAKE_CURRENT_LIST_DIR}/MatteModelTest.cpp
  ${CMAKE_CURRENT_LIST_DIR}/MatteOpsTest.cpp
  ${CMAKE_CURRENT_LIST_DIR}/MatteNetTest.cpp
  ${CMAKE_CURRENT_LIST_DIR}/MatteWorkerTest.cpp)
target_link_libraries(matte_tests PRIVATE zub_matte GTest::gtest_main)
target_compile_definitions(matte_tests PRIVATE ZUB_MATTE_TEST_DATA="${CMAKE_CURRENT_LIST_DIR}/data")
zub_warnings(matte_tests)
gtest_discover_tests(matte_tests PROPERTIES LABELS "matte" DISCOVERY_TIMEOUT 60)
