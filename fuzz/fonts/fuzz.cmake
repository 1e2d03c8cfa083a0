# libFuzzer targets for the brand kit's font readers and text rasterizer:
#   fuzz_FontNames     a font file read by the catalogue (collections, table
#                      directory, name table)
#   fuzz_TrueTypeFace  a font file parsed and drawn through the guarded
#                      stb_truetype face
#   fuzz_TextLine      text of any bytes drawn with the pixel font and two
#                      built-in faces
# Built only with clang and -DZUB_FUZZ=ON; the code under test is compiled
# once more, with the fuzzer's coverage and AddressSanitizer + UBSan:
#   CC=clang CXX=clang++ cmake -S . -B build-fuzz -DZUB_FUZZ=ON
#   cmake --build build-fuzz --target fuzz_FontNames fuzz_TrueTypeFace fuzz_TextLine
#   fuzz/fonts/run_fuzzers.sh build-fuzz 60
if(ZUB_FUZZ AND CMAKE_CXX_COMPILER_ID MATCHES "Clang" AND TARGET zub_brand)
  set(ZUB_FONT_FUZZ_FLAGS -fsanitize=fuzzer-no-link,address,undefined -fno-sanitize-recover=undefined
                          -fno-omit-frame-pointer)
  add_library(zub_font_fuzz_code STATIC
    ${PROJECT_SOURCE_DIR}/Brand/FontCatalog.cpp
    ${PROJECT_SOURCE_DIR}/Brand/FaceCache.cpp
    ${PROJECT_SOURCE_DIR}/Brand/StbTrueType.cpp
    ${PROJECT_SOURCE_DIR}/Brand/TextRaster.cpp
    ${PROJECT_SOURCE_DIR}/Brand/PixelFont.cpp
    ${PROJECT_SOURCE_DIR}/Brand/AccentTable.cpp
    ${PROJECT_SOURCE_DIR}/platform/FilesPosix.cpp
    ${PROJECT_SOURCE_DIR}/platform/FilesCommon.cpp
    ${PROJECT_SOURCE_DIR}/platform/PlatformPosix.cpp
    ${CMAKE_BINARY_DIR}/generated/brand/EmbeddedFontData.cpp)
  set_source_files_properties(${CMAKE_BINARY_DIR}/generated/brand/EmbeddedFontData.cpp PROPERTIES GENERATED TRUE)
  add_dependencies(zub_font_fuzz_code zub_brand)  # generates the embedded font data
  # As in Brand/fonts/fonts.cmake: stb_truetype's offset arithmetic wraps.
  set_property(SOURCE ${PROJECT_SOURCE_DIR}/Brand/StbTrueType.cpp APPEND PROPERTY COMPILE_OPTIONS -fwrapv)
  target_include_directories(zub_font_fuzz_code PUBLIC ${PROJECT_SOURCE_DIR}/Brand ${PROJECT_SOURCE_DIR}/platform)
  target_link_libraries(zub_font_fuzz_code PRIVATE zub_stb)
  target_compile_options(zub_font_fuzz_code PRIVATE ${ZUB_FONT_FUZZ_FLAGS})
  target_link_libraries(zub_font_fuzz_code PUBLIC ${CMAKE_DL_LIBS})
  zub_warnings(zub_font_fuzz_code)

  foreach(fuzzer FontNames TrueTypeFace TextLine)
    add_executable(fuzz_${fuzzer} ${CMAKE_CURRENT_LIST_DIR}/Fuzz${fuzzer}.cpp)
    target_link_libraries(fuzz_${fuzzer} PRIVATE zub_font_fuzz_code)
    target_compile_options(fuzz_${fuzzer} PRIVATE ${ZUB_FONT_FUZZ_FLAGS})
    target_link_options(fuzz_${fuzzer} PRIVATE -fsanitize=fuzzer,address,undefined)
    zub_warnings(fuzz_${fuzzer})
  endforeach()
endif()
