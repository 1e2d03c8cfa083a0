# fuzz_matte_model: libFuzzer target for the person-matte model reader and
# the inference plan built from what it reads. Built only with clang and
# -DZUB_FUZZ=ON; the code under test is compiled into the target with the
# fuzzer's coverage instrumentation. Seeded with the two built-in networks:
#   fuzz/matte/run_fuzzer.sh <clang build dir> [seconds]
if(ZUB_FUZZ AND CMAKE_CXX_COMPILER_ID MATCHES "Clang")
  set(ZUB_MATTE_FUZZ_FLAGS -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=undefined -fno-omit-frame-pointer)
  add_executable(fuzz_matte_model
    ${CMAKE_CURRENT_LIST_DIR}/FuzzMatteModel.cpp
    ${PROJECT_SOURCE_DIR}/matte/MatteModel.cpp
    ${PROJECT_SOURCE_DIR}/matte/MatteOps.cpp
    ${PROJECT_SOURCE_DIR}/matte/MatteNet.cpp
    ${PROJECT_SOURCE_DIR}/matte/MatteKernelsAvx2.cpp)
  target_compile_definitions(fuzz_matte_model PRIVATE ZUB_MATTE_AVX2)
  set_property(SOURCE ${PROJECT_SOURCE_DIR}/matte/MatteKernelsAvx2.cpp APPEND PROPERTY COMPILE_OPTIONS -mavx2 -mfma)
  target_include_directories(fuzz_matte_model PRIVATE ${PROJECT_SOURCE_DIR}/matte)
  target_compile_options(fuzz_matte_model PRIVATE ${ZUB_MATTE_FUZZ_FLAGS} -g -O1)
  target_link_options(fuzz_matte_model PRIVATE ${ZUB_MATTE_FUZZ_FLAGS})
  zub_warnings(fuzz_matte_model)
endif()
