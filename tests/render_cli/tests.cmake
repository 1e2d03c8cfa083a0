# The command-line host ffgl-render and its host kit (label "cli"): the kit
# in process, the executable as a child process, both against fixture
# plug-ins that share no code with our FFGL layer.
include(${CMAKE_CURRENT_LIST_DIR}/../fixtures/copy_effect/fixtures.cmake)

zub_test_executable(render_cli_tests LABEL "cli"
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/GLStateCheckTest.cpp ${CMAKE_CURRENT_LIST_DIR}/ScenesImageTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/PluginHostTest.cpp ${CMAKE_CURRENT_LIST_DIR}/RenderCliTest.cpp
  LIBS zub_testgl
  DEFINITIONS FFGL_RENDER_EXE="$<TARGET_FILE:ffgl-render>" COPY_EFFECT_SO="$<TARGET_FILE:CopyEffect>"
    PARAM_EFFECT_SO="$<TARGET_FILE:ParamEffect>" NO_PLUGMAIN_SO="$<TARGET_FILE:NoPlugMain>"
  DEPENDS ffgl-render CopyEffect ParamEffect NoPlugMain)

# Video clips in and out of ffgl-render (label "video"), when it is built
# with FFmpeg. The tests make their own small clips.
if(TARGET zub_hostvideo)
  zub_test_executable(video_tests LABEL "video"
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/VideoTest.cpp
    LIBS zub_hostvideo zub_testgl PkgConfig::ZUB_FFMPEG
    DEFINITIONS FFGL_RENDER_EXE="$<TARGET_FILE:ffgl-render>" COPY_EFFECT_SO="$<TARGET_FILE:CopyEffect>"
      PARAM_EFFECT_SO="$<TARGET_FILE:ParamEffect>"
    DEPENDS ffgl-render CopyEffect ParamEffect)
endif()

# Unloading the plug-in as real hosts do, in a child process: load/unload
# cycles leave the heap where it was, and an unload without de-initialising
# while the person matte's worker runs does not crash (label "cli").
add_executable(plugin-unload-host ${CMAKE_CURRENT_LIST_DIR}/UnloadHost.cpp)
target_link_libraries(plugin-unload-host PRIVATE zub_hostkit)
set_target_properties(plugin-unload-host PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR})
zub_warnings(plugin-unload-host)
zub_test_executable(unload_tests LABEL "cli"
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/UnloadTest.cpp
  LIBS zub_testgl
  DEFINITIONS UNLOAD_HOST_EXE="$<TARGET_FILE:plugin-unload-host>"
    PYRO_PLUGIN_SO="$<TARGET_FILE:zub_pyroglimmer>" PYRO_SANITIZED=$<BOOL:${ZUB_SANITIZE}>
  DEPENDS plugin-unload-host zub_pyroglimmer)

# The README's parameter tables against the plug-in's list as ffgl-render
# reads it through plugMain: names in the host's order, defaults, ranges,
# options and extensions (label "cli").
find_program(ZUB_PYTHON3 python3 REQUIRED)
add_test(NAME ReadmeParams.TablesMatchThePlugin
  COMMAND ${ZUB_PYTHON3} ${CMAKE_CURRENT_LIST_DIR}/readme_params.py ${PROJECT_SOURCE_DIR}/README.md
    $<TARGET_FILE:ffgl-render> $<TARGET_FILE:zub_pyroglimmer>)
set_tests_properties(ReadmeParams.TablesMatchThePlugin PROPERTIES LABELS "cli")
