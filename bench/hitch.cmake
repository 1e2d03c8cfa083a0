# bench_hitch: the median and worst frame while every option parameter, the
# logo and the output size change at 1280 x 720, with the worst frame's
# cause; and (--soak) resident memory over a long run of random changes.
if(TARGET zub_pyroglimmer AND ZUB_BUILD_TESTS)
  add_executable(bench_hitch ${CMAKE_CURRENT_LIST_DIR}/hitch/BenchHitch.cpp)
  target_link_libraries(bench_hitch PRIVATE zub_hostkit)
  target_compile_definitions(bench_hitch PRIVATE PYRO_PLUGIN_SO="$<TARGET_FILE:zub_pyroglimmer>")
  add_dependencies(bench_hitch zub_pyroglimmer)
  zub_warnings(bench_hitch)
endif()
