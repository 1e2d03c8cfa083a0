# Shader assembly and sources (CPU), every shader and variant through
# glslangValidator, and the common shader library (GPU, llvmpipe).
add_executable(shaderlib_tests
  ${CMAKE_CURRENT_LIST_DIR}/AssemblyTest.cpp
  ${CMAKE_CURRENT_LIST_DIR}/LibraryGpuTest.cpp
  ${CMAKE_CURRENT_LIST_DIR}/LibraryReferenceGpuTest.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ShaderSourceTest.cpp
  ${CMAKE_CURRENT_LIST_DIR}/GlslangTest.cpp
  ${PROJECT_SOURCE_DIR}/effect/Pyroglimmer.cpp)  # the plug-in's effect, for its program's text
target_include_directories(shaderlib_tests PRIVATE ${PROJECT_SOURCE_DIR}/effect)
target_link_libraries(shaderlib_tests PRIVATE zub_testsupport zub_blobfx zub_brand zub_pyro_hud zub_pyro_heat
  zub_pyro_shaders GTest::gtest_main)
find_program(ZUB_GLSLANG_VALIDATOR glslangValidator)
if(ZUB_GLSLANG_VALIDATOR)
  target_compile_definitions(shaderlib_tests PRIVATE ZUB_GLSLANG_VALIDATOR="${ZUB_GLSLANG_VALIDATOR}")
endif()
zub_warnings(shaderlib_tests)
gtest_discover_tests(shaderlib_tests PROPERTIES LABELS "shaderlib" DISCOVERY_TIMEOUT 60)
