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

# bench_matte_street: the person matte on the street footage of the tests
# (Scratch people over photographs), every clip whole, the full table.
if(ZUB_BUILD_TESTS)
  set(ZUB_STREET_SOURCES ${PROJECT_SOURCE_DIR}/tests/matte/StreetFootage.cpp ${PROJECT_SOURCE_DIR}/tests/matte/ScratchPictures.cpp)
  set_property(SOURCE ${ZUB_STREET_SOURCES} APPEND PROPERTY COMPILE_OPTIONS -O2)
  add_executable(bench_matte_street ${CMAKE_CURRENT_LIST_DIR}/matte/BenchMatteStreet.cpp ${ZUB_STREET_SOURCES})
  target_include_directories(bench_matte_street PRIVATE ${PROJECT_SOURCE_DIR}/tests/matte)
  target_link_libraries(bench_matte_street PRIVATE zub_matte zub_stb)
  zub_warnings(bench_matte_street)
endif()
