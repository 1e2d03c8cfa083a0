# Blob tracker core: detection on hand-made cell grids, tracking sequences,
# the source rule and the uniform packing. CPU only.
zub_test_executable(tracker_tests LABEL "tracker"
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/DetectBlobsTest.cpp ${CMAKE_CURRENT_LIST_DIR}/TrackBlobsTest.cpp
  LIBS zub_tracking)
