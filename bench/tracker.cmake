# bench_tracker: CPU cost per frame of blob detection plus tracking on a full
# 480 x 270 field.
add_executable(bench_tracker ${CMAKE_CURRENT_LIST_DIR}/tracker/BenchTracker.cpp)
target_link_libraries(bench_tracker PRIVATE zub_tracking)
zub_warnings(bench_tracker)
