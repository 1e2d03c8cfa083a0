# The command-line host ffgl-render and its host kit (label "cli"): the kit
# in process, the executable as a child process, both against fixture
# plug-ins that share no code with our FFGL layer.
include(${CMAKE_CURRENT_LIST_DIR}/../fixtures/copy_effect/fixtures.cmake)

add_executable(render_cli_tests
  ${CMAKE_CURRENT_LIST_DIR}/GLStateCheckTest.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ScenesImageTest.cpp
  ${CMAKE_CURRENT_LIST_DIR}/PluginHostTest.cpp
  ${CMAKE_CURRENT_LIST_DIR}/RenderCliTest.cpp)
target_link_libraries(render_cli_tests PRIVATE zub_testgl GTest::gtest_main)
target_compile_definitions(render_cli_tests PRIVATE
  FFGL_RENDER_EXE="$<TARGET_FILE:ffgl-render>"
  COPY_EFFECT_SO="$<TARGET_FILE:CopyEffect>"
  PARAM_EFFECT_SO="$<TARGET_FILE:ParamEffect>"
  NO_PLUGMAIN_SO="$<TARGET_FILE:NoPlugMain>")
add_dependencies(render_cli_tests ffgl-render CopyEffect ParamEffect NoPlugMain)
zub_warnings(render_cli_tests)
gtest_discover_tests(render_cli_tests PROPERTIES LABELS "cli" DISCOVERY_TIMEOUT 60)

# Video clips in and out of ffgl-render (label "video"), when it is built
# with FFmpeg. The tests make their own small clips.
if(TARGET zub_hostvideo)
  add_executable(video_tests ${CMAKE_CURRENT_LIST_DIR}/VideoTest.cpp)
  target_link_libraries(video_tests PRIVATE zub_hostvideo zub_testgl PkgConfig::ZUB_FFMPEG GTest::gtest_main)
  target_compile_definitions(video_tests PRIVATE
    FFGL_RENDER_EXE="$<TARGET_FILE:ffgl-render>"
    COPY_EFFECT_SO="$<TARGET_FILE:CopyEffect>"
    PARAM_EFFECT_SO="$<TARGET_FILE:ParamEffect>")
  add_dependencies(video_tests ffgl-render CopyEffect ParamEffect)
  zub_warnings(video_tests)
  gtest_discover_tests(video_tests PROPERTIES LABELS "video" DISCOVERY_TIMEOUT 60)
endif()

# Unloading the plug-in as real hosts do, in a child process: load/unload
# cycles leave the heap where it was, and an unload without de-initialising
# while the person matte's worker runs does not crash (label "cli").
add_executable(plugin-unload-host ${CMAKE_CURRENT_LIST_DIR}/UnloadHost.cpp)
target_link_libraries(plugin-unload-host PRIVATE zub_hostkit)
set_target_properties(plugin-unload-host PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR})
zub_warnings(plugin-unload-host)
add_executable(unload_tests ${CMAKE_CURRENT_LIST_DIR}/UnloadTest.cpp)
target_link_libraries(unload_tests PRIVATE zub_testgl GTest::gtest_main)
target_compile_definitions(unload_tests PRIVATE
  UNLOAD_HOST_EXE="$<TARGET_FILE:plugin-unload-host>"
  PYRO_PLUGIN_SO="$<TARGET_FILE:zub_pyroglimmer>"
  PYRO_SANITIZED=$<BOOL:${ZUB_SANITIZE}>)
add_dependencies(unload_tests plugin-unload-host zub_pyroglimmer)
zub_warnings(unload_tests)
gtest_discover_tests(unload_tests PROPERTIES LABELS "cli" DISCOVERY_TIMEOUT 60)
