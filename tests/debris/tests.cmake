# Debris: the simulation against its CPU step (llvmpipe) and the debris frame
# of the framework.
zub_test_executable(debris_tests LABEL "debris"
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/DebrisSimReference.cpp ${CMAKE_CURRENT_LIST_DIR}/DebrisSimGpuTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/DebrisFrameTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/CompileSpy.cpp
  INCLUDE_DIRS ${CMAKE_CURRENT_LIST_DIR}
  LIBS zub_testsupport zub_passes zub_framework)

# Debris rendering: the atlas pass and the layered composite against CPU
# evaluations of their per-pixel formulas (llvmpipe, small sizes).
zub_test_executable(debris_render_tests LABEL "debris"
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/DebrisCompositeReference.cpp
    ${CMAKE_CURRENT_LIST_DIR}/DebrisRenderTest.cpp
  INCLUDE_DIRS ${CMAKE_CURRENT_LIST_DIR}
  LIBS zub_testgl zub_passes)

# The plug-in through the command-line host.
zub_test_executable(debris_plugin_tests LABEL "debris"
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/DebrisPluginTest.cpp
  LIBS zub_testgl
  DEFINITIONS PYRO_PLUGIN_SO="$<TARGET_FILE:zub_pyroglimmer>" FFGL_RENDER_EXE="$<TARGET_FILE:ffgl-render>"
  DEPENDS ffgl-render zub_pyroglimmer)
