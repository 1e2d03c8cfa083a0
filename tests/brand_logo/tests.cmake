# Brand kit: text composition, logo decoding, user folders and shared logo records.
add_executable(brand_logo_tests
  ${CMAKE_CURRENT_LIST_DIR}/LogoTestFiles.cpp
  ${CMAKE_CURRENT_LIST_DIR}/TextComposeTest.cpp
  ${CMAKE_CURRENT_LIST_DIR}/LogoDecodeTest.cpp
  ${CMAKE_CURRENT_LIST_DIR}/UserFoldersTest.cpp
  ${CMAKE_CURRENT_LIST_DIR}/LogoGLTest.cpp)
target_link_libraries(brand_logo_tests PRIVATE zub_brand zub_hostkit GTest::gtest_main)
zub_warnings(brand_logo_tests)
# The fuzzer's seeds and the inputs it found faults with are regression cases.
target_compile_definitions(brand_logo_tests PRIVATE ZUB_LOGO_FUZZ_CORPUS="${PROJECT_SOURCE_DIR}/fuzz/logo/corpus/decode")
gtest_discover_tests(brand_logo_tests PROPERTIES LABELS "brand" DISCOVERY_TIMEOUT 60)
if(ZUB_SANITIZE)
  # stb_image_write's JPEG bit writer shifts negative ints (harmless on our
  # compilers); the writer is only a test helper, so that one check is off here.
  set_source_files_properties(${CMAKE_CURRENT_LIST_DIR}/LogoTestFiles.cpp PROPERTIES COMPILE_OPTIONS -fno-sanitize=shift-base)
endif()
