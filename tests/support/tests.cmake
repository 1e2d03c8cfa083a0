# Test support shared by every test area; libraries, not tests.
#   zub_testgl       the one headless GL context of a test process (on the
#                    demo clock), float textures and targets, scratch
#                    folders, child processes, picture comparisons
#   zub_testsupport  the shader harness and CPU versions of the common shader
#                    library for GPU-versus-CPU comparisons
#   zub_plugintest   the host side of a plug-in registered in the test binary
#                    (plugMain in-process, output, input, GL state checks)
add_library(zub_testgl STATIC
  ${CMAKE_CURRENT_LIST_DIR}/TestGL.cpp
  ${CMAKE_CURRENT_LIST_DIR}/TestSupport.cpp)
target_include_directories(zub_testgl PUBLIC ${CMAKE_CURRENT_LIST_DIR})
target_link_libraries(zub_testgl PUBLIC zub_hostkit zub_glad GTest::gtest)
zub_warnings(zub_testgl)

add_library(zub_testsupport STATIC
  ${CMAKE_CURRENT_LIST_DIR}/ShaderHarness.cpp
  ${CMAKE_CURRENT_LIST_DIR}/LibraryReference.cpp)
target_link_libraries(zub_testsupport PUBLIC zub_testgl zub_framework zub_ffgl)
zub_warnings(zub_testsupport)

add_library(zub_plugintest STATIC ${CMAKE_CURRENT_LIST_DIR}/InProcessHost.cpp)
target_link_libraries(zub_plugintest PUBLIC zub_testgl zub_ffgl)
zub_warnings(zub_plugintest)
