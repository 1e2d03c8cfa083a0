# fuzz_tracker: libFuzzer target for the blob tracker core, built only with
# clang and -DZUB_FUZZ=ON. The tracker sources are compiled into the target
# itself so they carry the fuzzer's coverage instrumentation and the
# sanitizers. Run: fuzz_tracker -max_total_time=60 <corpus copy> fuzz/tracker/corpus
if(ZUB_FUZZ AND CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
  add_executable(fuzz_tracker
    ${CMAKE_CURRENT_LIST_DIR}/fuzz_tracker.cpp
    ${PROJECT_SOURCE_DIR}/tracking/BlobTracker.cpp)
  target_include_directories(fuzz_tracker PRIVATE ${PROJECT_SOURCE_DIR}/tracking)
  target_compile_options(fuzz_tracker PRIVATE -g -O1
    -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=undefined -fno-omit-frame-pointer)
  target_link_options(fuzz_tracker PRIVATE -fsanitize=fuzzer,address,undefined)
  zub_warnings(fuzz_tracker)
endif()
