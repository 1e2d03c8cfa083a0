# fuzz_video: libFuzzer target for ffgl-render's clip reader (any bytes as a
# clip: opened, up to eight frames decoded, converted, turned upright and
# premultiplied). Built only with clang, -DZUB_FUZZ=ON and FFmpeg's libraries;
# our reader code carries the fuzzer's coverage and the sanitizers, FFmpeg is
# the system's. Run:
#   fuzz_video -max_total_time=60 <corpus copy> fuzz/video/corpus
if(ZUB_FUZZ AND CMAKE_CXX_COMPILER_ID STREQUAL "Clang" AND TARGET zub_hostvideo)
  add_executable(fuzz_video
    ${CMAKE_CURRENT_LIST_DIR}/fuzz_video.cpp
    ${PROJECT_SOURCE_DIR}/ffgl-render/Video.cpp
    ${PROJECT_SOURCE_DIR}/ffgl-render/Image.cpp
    ${PROJECT_SOURCE_DIR}/ffgl-render/StbImpl.cpp)
  target_include_directories(fuzz_video PRIVATE ${PROJECT_SOURCE_DIR}/ffgl-render)
  target_link_libraries(fuzz_video PRIVATE PkgConfig::ZUB_FFMPEG)
  target_compile_options(fuzz_video PRIVATE -g -O1
    -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=undefined -fno-omit-frame-pointer)
  target_link_options(fuzz_video PRIVATE -fsanitize=fuzzer,address,undefined)
  zub_warnings(fuzz_video)
endif()
