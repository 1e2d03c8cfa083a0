# Shader assembly and sources (CPU), every shader and variant through
# glslangValidator, and the common shader library (GPU, llvmpipe). The
# plug-in's effect is compiled in for its program's text.
zub_test_executable(shaderlib_tests LABEL "shaderlib"
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/AssemblyTest.cpp ${CMAKE_CURRENT_LIST_DIR}/LibraryGpuTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/LibraryReferenceGpuTest.cpp ${CMAKE_CURRENT_LIST_DIR}/ShaderSourceTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/GlslangTest.cpp ${PROJECT_SOURCE_DIR}/effect/Pyroglimmer.cpp
  INCLUDE_DIRS ${PROJECT_SOURCE_DIR}/effect
  LIBS zub_testsupport zub_blobfx zub_brand zub_pyro_hud zub_pyro_heat zub_pyro_shaders)
find_program(ZUB_GLSLANG_VALIDATOR glslangValidator)
if(ZUB_GLSLANG_VALIDATOR)
  target_compile_definitions(shaderlib_tests PRIVATE ZUB_GLSLANG_VALIDATOR="${ZUB_GLSLANG_VALIDATOR}")
endif()
