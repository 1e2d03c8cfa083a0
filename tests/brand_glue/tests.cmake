# Brand kit layer Branded<Base>: its parameters and text lines, its frame
# hooks on a GL context, the brand GLSL helpers against a CPU evaluation, and
# a branded effect driven through plugMain (its own binary: one plug-in
# registration per binary).
add_executable(brand_glue_tests
  ${CMAKE_CURRENT_LIST_DIR}/GlueFiles.cpp
  ${CMAKE_CURRENT_LIST_DIR}/BrandedParamsTest.cpp
  ${CMAKE_CURRENT_LIST_DIR}/BrandUniformsGLTest.cpp
  ${CMAKE_CURRENT_LIST_DIR}/BrandShaderGpuTest.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ParamTablesTest.cpp)
target_include_directories(brand_glue_tests PRIVATE ${CMAKE_CURRENT_LIST_DIR})
target_link_libraries(brand_glue_tests PRIVATE zub_brand zub_blobfx zub_testsupport GTest::gtest_main)
zub_warnings(brand_glue_tests)
gtest_discover_tests(brand_glue_tests PROPERTIES LABELS "brand" DISCOVERY_TIMEOUT 60)

add_executable(brand_glue_plugin_tests
  ${CMAKE_CURRENT_LIST_DIR}/GlueFiles.cpp
  ${CMAKE_CURRENT_LIST_DIR}/BrandPluginTest.cpp)
target_include_directories(brand_glue_plugin_tests PRIVATE ${CMAKE_CURRENT_LIST_DIR})
target_link_libraries(brand_glue_plugin_tests PRIVATE zub_brand zub_plugintest zub_testsupport GTest::gtest_main)
zub_warnings(brand_glue_plugin_tests)
gtest_discover_tests(brand_glue_plugin_tests PROPERTIES LABELS "brand" DISCOVERY_TIMEOUT 60)
