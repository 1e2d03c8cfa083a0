# Brand kit: the font catalogue, the text line rasterizer and the line atlas.
zub_test_executable(brand_fonts_tests LABEL "brand"
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/FontFiles.cpp ${CMAKE_CURRENT_LIST_DIR}/FontCatalogTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/TextRasterTest.cpp ${CMAKE_CURRENT_LIST_DIR}/LineAtlasGLTest.cpp
  LIBS zub_brand zub_hostkit zub_testsupport)
