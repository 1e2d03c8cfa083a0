# Brand kit: the font catalogue, the text line rasterizer and the line atlas.
add_executable(brand_fonts_tests
  ${CMAKE_CURRENT_LIST_DIR}/FontFiles.cpp
  ${CMAKE_CURRENT_LIST_DIR}/FontCatalogTest.cpp
  ${CMAKE_CURRENT_LIST_DIR}/TextRasterTest.cpp
  ${CMAKE_CURRENT_LIST_DIR}/LineAtlasGLTest.cpp)
target_link_libraries(brand_fonts_tests PRIVATE zub_brand zub_hostkit GTest::gtest_main)
zub_warnings(brand_fonts_tests)
gtest_discover_tests(brand_fonts_tests PROPERTIES LABELS "brand" DISCOVERY_TIMEOUT 60)
