# bench_textline: cost of re-rendering one changed text line of the brand kit
# (CPU raster plus the upload of its atlas band), per font kind, with the
# catalogue build and an unchanged line for comparison.
add_executable(bench_textline ${CMAKE_CURRENT_LIST_DIR}/brand_fonts/BenchTextLine.cpp)
target_link_libraries(bench_textline PRIVATE zub_brand zub_hostkit)
zub_warnings(bench_textline)
