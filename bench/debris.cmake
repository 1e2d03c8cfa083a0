# bench_debris: GPU time of the debris passes (the four simulation stages, the
# atlas pass, the composite per material) with all 96 pieces alive, next to
# one full-screen copy pass, at 1280 x 720 and 1920 x 1080, in the same run.
add_executable(bench_debris
  ${CMAKE_CURRENT_LIST_DIR}/debris/BenchDebris.cpp
  ${CMAKE_CURRENT_LIST_DIR}/debris/BenchDebrisSim.cpp)
target_link_libraries(bench_debris PRIVATE zub_passes zub_framework zub_hostkit)
zub_warnings(bench_debris)
