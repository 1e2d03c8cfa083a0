# Person fields: the field passes against CPU evaluations (llvmpipe), the
# frame pipeline of FXBase around them, and the per-frame field numbers.
add_executable(fields_tests
  ${CMAKE_CURRENT_LIST_DIR}/FieldReference.cpp
  ${CMAKE_CURRENT_LIST_DIR}/FieldGpu.cpp
  ${CMAKE_CURRENT_LIST_DIR}/FieldMathTest.cpp
  ${CMAKE_CURRENT_LIST_DIR}/PassGpuTest.cpp
  ${CMAKE_CURRENT_LIST_DIR}/PipelineFixture.cpp
  ${CMAKE_CURRENT_LIST_DIR}/PipelineTest.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ProgramVariantsTest.cpp
  ${CMAKE_CURRENT_LIST_DIR}/OverlaySplitTest.cpp)
target_include_directories(fields_tests PRIVATE ${CMAKE_CURRENT_LIST_DIR})
target_link_libraries(fields_tests PRIVATE zub_testsupport zub_passes zub_framework GTest::gtest_main)
zub_warnings(fields_tests)
gtest_discover_tests(fields_tests PROPERTIES LABELS "fields" DISCOVERY_TIMEOUT 60)
