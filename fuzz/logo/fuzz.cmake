# libFuzzer targets for the brand kit's untrusted inputs: logo file bytes
# (fuzz_logo_decode) and text parameters (fuzz_brand_text). Built only with
# clang and -DZUB_FUZZ=ON. The code under test is compiled into each target
# with the fuzzer's coverage instrumentation.
#
#   CC=clang CXX=clang++ cmake -S . -B build-fuzz -DZUB_FUZZ=ON
#   cmake --build build-fuzz --target fuzz_logo_decode fuzz_brand_text
#   mkdir -p /tmp/logo-corpus && build-fuzz/.../fuzz_logo_decode /tmp/logo-corpus \
#       fuzz/logo/corpus/decode -malloc_limit_mb=400 -max_total_time=60
if(ZUB_FUZZ AND CMAKE_CXX_COMPILER_ID MATCHES "Clang")
  set(ZUB_LOGO_FUZZ_FLAGS -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=undefined -fno-omit-frame-pointer)

  add_executable(fuzz_logo_decode
    ${CMAKE_CURRENT_LIST_DIR}/LogoDecodeFuzz.cpp
    ${PROJECT_SOURCE_DIR}/Brand/LogoDecode.cpp
    ${PROJECT_SOURCE_DIR}/Brand/StbImage.cpp)
  target_include_directories(fuzz_logo_decode PRIVATE ${PROJECT_SOURCE_DIR}/Brand)
  target_link_libraries(fuzz_logo_decode PRIVATE zub_stb)

  add_executable(fuzz_brand_text
    ${CMAKE_CURRENT_LIST_DIR}/BrandTextFuzz.cpp
    ${PROJECT_SOURCE_DIR}/Brand/TextCompose.cpp)
  target_include_directories(fuzz_brand_text PRIVATE ${PROJECT_SOURCE_DIR}/Brand)
  target_link_libraries(fuzz_brand_text PRIVATE zub_platform)

  foreach(fuzz_target fuzz_logo_decode fuzz_brand_text)
    target_compile_options(${fuzz_target} PRIVATE ${ZUB_LOGO_FUZZ_FLAGS})
    target_link_options(${fuzz_target} PRIVATE ${ZUB_LOGO_FUZZ_FLAGS})
    zub_warnings(${fuzz_target})
  endforeach()
endif()
