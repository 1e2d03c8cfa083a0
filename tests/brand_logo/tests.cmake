# Brand kit: text composition, logo decoding, user folders and shared logo records.
# The fuzzer's seeds and the inputs it found faults with are regression cases.
zub_test_executable(brand_logo_tests LABEL "brand"
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/LogoTestFiles.cpp ${CMAKE_CURRENT_LIST_DIR}/TextComposeTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/LogoDecodeTest.cpp ${CMAKE_CURRENT_LIST_DIR}/UserFoldersTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/LogoGLTest.cpp
  LIBS zub_brand zub_hostkit
  DEFINITIONS ZUB_LOGO_FUZZ_CORPUS="${PROJECT_SOURCE_DIR}/fuzz/logo/corpus/decode")
if(ZUB_SANITIZE)
  # stb_image_write's JPEG bit writer shifts negative ints (harmless on our
  # compilers); the writer is only a test helper, so that one check is off here.
  set_source_files_properties(${CMAKE_CURRENT_LIST_DIR}/LogoTestFiles.cpp PROPERTIES COMPILE_OPTIONS -fno-sanitize=shift-base)
endif()
