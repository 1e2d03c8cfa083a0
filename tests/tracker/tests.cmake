# Blob tracker core: detection on hand-made cell grids, tracking sequences,
# the source rule and the uniform packing. CPU only.
add_executable(tracker_tests
  ${CMAKE_CURRENT_LIST_DIR}/DetectBlobsTest.cpp
  ${CMAKE_CURRENT_LIST_DIR}/TrackBlobsTest.cpp)
target_link_libraries(tracker_tests PRIVATE zub_tracking GTest::gtest_main)
zub_warnings(tracker_tests)
gtest_discover_tests(tracker_tests PROPERTIES LABELS "tracker" DISCOVERY_TIMEOUT 60)
