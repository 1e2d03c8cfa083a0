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
