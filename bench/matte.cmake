# bench_matte: CPU time of one person-matte inference on one core, for the
# landscape network the matte runs and for the general 256 x 256 network.
add_executable(bench_matte ${CMAKE_CURRENT_LIST_DIR}/matte/BenchMatte.cpp)
target_link_libraries(bench_matte PRIVATE zub_matte_core zub_matte_models)
zub_warnings(bench_matte)
