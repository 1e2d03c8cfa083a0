# Person fields: the field passes against CPU evaluations (llvmpipe), the
# frame pipeline of FXBase around them, and the per-frame field numbers.
zub_test_executable(fields_tests LABEL "fields"
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/FieldReference.cpp ${CMAKE_CURRENT_LIST_DIR}/FieldGpu.cpp
    ${CMAKE_CURRENT_LIST_DIR}/FieldMathTest.cpp ${CMAKE_CURRENT_LIST_DIR}/PassGpuTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/PipelineFixture.cpp ${CMAKE_CURRENT_LIST_DIR}/PipelineTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/ProgramVariantsTest.cpp ${CMAKE_CURRENT_LIST_DIR}/OverlaySplitTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/PassRunTest.cpp
  INCLUDE_DIRS ${CMAKE_CURRENT_LIST_DIR}
  LIBS zub_testsupport zub_passes zub_framework)
