# Brand kit layer Branded<Base>: its parameters and text lines, its frame
# hooks on a GL context, the brand GLSL helpers against a CPU evaluation, and
# a branded effect driven through plugMain (its own binary: one plug-in
# registration per binary).
zub_test_executable(brand_glue_tests LABEL "brand"
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/GlueFiles.cpp ${CMAKE_CURRENT_LIST_DIR}/BrandedParamsTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/BrandUniformsGLTest.cpp ${CMAKE_CURRENT_LIST_DIR}/BrandShaderGpuTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/ParamTablesTest.cpp
  INCLUDE_DIRS ${CMAKE_CURRENT_LIST_DIR}
  LIBS zub_brand zub_blobfx zub_testsupport)

zub_test_executable(brand_glue_plugin_tests LABEL "brand"
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/GlueFiles.cpp ${CMAKE_CURRENT_LIST_DIR}/BrandPluginTest.cpp
  INCLUDE_DIRS ${CMAKE_CURRENT_LIST_DIR}
  LIBS zub_brand zub_plugintest zub_testsupport)
