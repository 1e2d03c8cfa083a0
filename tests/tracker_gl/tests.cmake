# BlobFX, the tracker's GL side, on llvmpipe: a test effect on BlobFX driven
# as a host drives it, with the waiting and reading GL calls watched.
# The spy on the GL calls that wait for or read back from the GPU, shared
# with the person matte's GL tests.
add_library(zub_fencespy STATIC ${CMAKE_CURRENT_LIST_DIR}/GLSpy.cpp)
target_include_directories(zub_fencespy PUBLIC ${CMAKE_CURRENT_LIST_DIR})
target_link_libraries(zub_fencespy PUBLIC zub_testgl zub_glad GTest::gtest)
zub_warnings(zub_fencespy)

add_executable(tracker_gl_tests ${CMAKE_CURRENT_LIST_DIR}/BlobFXTest.cpp ${CMAKE_CURRENT_LIST_DIR}/PersonBoxesTest.cpp)
target_link_libraries(tracker_gl_tests PRIVATE zub_blobfx zub_fencespy zub_plugintest zub_testsupport GTest::gtest_main)
# The people of PersonBoxesTest come from the photo demos' input maker.
target_compile_definitions(tracker_gl_tests PRIVATE DEMO_INPUTS_EXE="$<TARGET_FILE:pyroglimmer-demo-inputs>")
add_dependencies(tracker_gl_tests pyroglimmer-demo-inputs)
zub_warnings(tracker_gl_tests)
gtest_discover_tests(tracker_gl_tests PROPERTIES LABELS "tracker" DISCOVERY_TIMEOUT 60)
