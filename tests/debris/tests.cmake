# Debris: the simulation against its CPU step (llvmpipe) and the debris frame
# of the framework.
add_executable(debris_tests
  ${CMAKE_CURRENT_LIST_DIR}/DebrisSimReference.cpp
  ${CMAKE_CURRENT_LIST_DIR}/DebrisSimGpuTest.cpp
  ${CMAKE_CURRENT_LIST_DIR}/DebrisFrameTest.cpp
  ${CMAKE_CURRENT_LIST_DIR}/CompileSpy.cpp)
target_include_directories(debris_tests PRIVATE ${CMAKE_CURRENT_LIST_DIR})
target_link_libraries(debris_tests PRIVATE zub_testsupport zub_passes zub_framework GTest::gtest_main)
zub_warnings(debris_tests)
gtest_discover_tests(debris_tests PROPERTIES LABELS "debris" DISCOVERY_TIMEOUT 60)

# Debris rendering: the atlas pass and the layered composite against CPU
# evaluations of their per-pixel formulas (llvmpipe, small sizes).
add_executable(debris_render_tests
  ${CMAKE_CURRENT_LIST_DIR}/DebrisCompositeReference.cpp
  ${CMAKE_CURRENT_LIST_DIR}/DebrisRenderTest.cpp)
target_include_directories(debris_render_tests PRIVATE ${CMAKE_CURRENT_LIST_DIR})
target_link_libraries(debris_render_tests PRIVATE zub_testgl zub_passes GTest::gtest_main)
zub_warnings(debris_render_tests)
gtest_discover_tests(debris_render_tests PROPERTIES LABELS "debris" DISCOVERY_TIMEOUT 60)

# The plug-in through the command-line host.
add_executable(debris_plugin_tests ${CMAKE_CURRENT_LIST_DIR}/DebrisPluginTest.cpp)
target_link_libraries(debris_plugin_tests PRIVATE zub_testgl GTest::gtest_main)
target_compile_definitions(debris_plugin_tests PRIVATE
  PYRO_PLUGIN_SO="$<TARGET_FILE:zub_pyroglimmer>"
  FFGL_RENDER_EXE="$<TARGET_FILE:ffgl-render>")
add_dependencies(debris_plugin_tests ffgl-render zub_pyroglimmer)
zub_warnings(debris_plugin_tests)
gtest_discover_tests(debris_plugin_tests PROPERTIES LABELS "debris" DISCOVERY_TIMEOUT 60)
