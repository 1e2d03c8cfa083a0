# bench_matte: CPU time of one person-matte inference on one core, for the
# landscape network the matte runs and for the general 256 x 256 network.
add_executable(bench_matte ${CMAKE_CURRENT_LIST_DIR}/matte/BenchMatte.cpp)
target_link_libraries(bench_matte PRIVATE zub_matte_core zub_matte_models)
zub_warnings(bench_matte)

# bench_matte_frame: the render-thread cost Mask_Source "Person Matte" adds per
# frame in the plug-in, next to "Alpha" and the one-pass copy effect.
if(TARGET zub_pyroglimmer AND ZUB_BUILD_TESTS)
  add_executable(bench_matte_frame ${CMAKE_CURRENT_LIST_DIR}/matte/BenchMatteFrame.cpp)
  target_link_libraries(bench_matte_frame PRIVATE zub_hostkit)
  target_compile_definitions(bench_matte_frame PRIVATE
    PYRO_PLUGIN_SO="$<TARGET_FILE:zub_pyroglimmer>"
    COPY_PLUGIN_SO="$<TARGET_FILE:CopyEffect>")
  add_dependencies(bench_matte_frame zub_pyroglimmer CopyEffect)
  zub_warnings(bench_matte_frame)
endif()

# bench_matte_update: the render-thread CPU time of the matte's own per-frame
# work (PersonMatte::Update) alone, at 1280 x 720.
if(ZUB_BUILD_TESTS)
  add_executable(bench_matte_update ${CMAKE_CURRENT_LIST_DIR}/matte/BenchMatteUpdate.cpp)
  target_link_libraries(bench_matte_update PRIVATE zub_hostkit zub_matte_gl)
  zub_warnings(bench_matte_update)
endif()
