# GPU test support shared by every test area: the headless context, float
# textures and targets, the shader harness, and CPU versions of the common
# shader library for comparisons. A library, not a test.
add_library(zub_testsupport STATIC
  ${CMAKE_CURRENT_LIST_DIR}/TestGL.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ShaderHarness.cpp
  ${CMAKE_CURRENT_LIST_DIR}/LibraryReference.cpp)
target_include_directories(zub_testsupport PUBLIC ${CMAKE_CURRENT_LIST_DIR})
target_link_libraries(zub_testsupport PUBLIC zub_hostkit zub_framework zub_glad zub_ffgl)
zub_warnings(zub_testsupport)
