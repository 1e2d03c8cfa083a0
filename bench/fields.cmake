# bench_fields: GPU time of the person-field passes at an output size (default
# 1920 x 1080) next to one full-screen copy pass, measured in the same run.
add_executable(bench_fields ${CMAKE_CURRENT_LIST_DIR}/fields/BenchFields.cpp)
target_link_libraries(bench_fields PRIVATE zub_passes zub_framework zub_hostkit)
zub_warnings(bench_fields)
