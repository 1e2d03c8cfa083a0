# BlobFX, the tracker's GL side, on llvmpipe: a test effect on BlobFX driven
# as a host drives it, with the waiting and reading GL calls watched.
add_executable(tracker_gl_tests
  ${CMAKE_CURRENT_LIST_DIR}/GLSpy.cpp
  ${CMAKE_CURRENT_LIST_DIR}/BlobFXTest.cpp)
target_include_directories(tracker_gl_tests PRIVATE ${CMAKE_CURRENT_LIST_DIR})
target_link_libraries(tracker_gl_tests PRIVATE zub_blobfx zub_testsupport GTest::gtest_main)
zub_warnings(tracker_gl_tests)
gtest_discover_tests(tracker_gl_tests PROPERTIES LABELS "tracker" DISCOVERY_TIMEOUT 60)
