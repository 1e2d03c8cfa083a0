# Shader assembly (CPU) and the common shader library (GPU, llvmpipe).
add_executable(shaderlib_tests
  ${CMAKE_CURRENT_LIST_DIR}/AssemblyTest.cpp
  ${CMAKE_CURRENT_LIST_DIR}/LibraryGpuTest.cpp
  ${CMAKE_CURRENT_LIST_DIR}/LibraryReferenceGpuTest.cpp)
target_link_libraries(shaderlib_tests PRIVATE zub_testsupport GTest::gtest_main)
find_program(ZUB_GLSLANG_VALIDATOR glslangValidator)
if(ZUB_GLSLANG_VALIDATOR)
  target_compile_definitions(shaderlib_tests PRIVATE ZUB_GLSLANG_VALIDATOR="${ZUB_GLSLANG_VALIDATOR}")
endif()
zub_warnings(shaderlib_tests)
gtest_discover_tests(shaderlib_tests PROPERTIES LABELS "shaderlib" DISCOVERY_TIMEOUT 60)
