# BlobFX, the tracker's GL side, on llvmpipe: a test effect on BlobFX driven
# as a host drives it, with the waiting and reading GL calls watched.
# The spy on the GL calls that wait for or read back from the GPU, shared
# with the person matte's GL tests.
add_library(zub_fencespy STATIC ${CMAKE_CURRENT_LIST_DIR}/GLSpy.cpp)
target_include_directories(zub_fencespy PUBLIC ${CMAKE_CURRENT_LIST_DIR})
target_link_libraries(zub_fencespy PUBLIC zub_testgl zub_glad GTest::gtest)
zub_warnings(zub_fencespy)

zub_test_executable(tracker_gl_tests LABEL "tracker"
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/BlobFXTest.cpp ${CMAKE_CURRENT_LIST_DIR}/PersonBoxesTest.cpp
  LIBS zub_blobfx zub_fencespy zub_plugintest zub_testsupport
  DEFINITIONS DEMO_INPUTS_EXE="$<TARGET_FILE:pyroglimmer-demo-inputs>"
  DEPENDS pyroglimmer-demo-inputs)
# The people of PersonBoxesTest come from the photo demos' input maker.
