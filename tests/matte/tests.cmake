# Person matte: the model reader (real, truncated, corrupted and altered
# models), each operator against a direct evaluation, and both built-in
# networks against the output of matte/tools/reference_matte.py, the shared
# inference worker. CPU only.
# The test pictures are made and read back on the CPU per pixel: optimised
# whatever the build type, so the sanitizer build's quality test stays short.
set_property(SOURCE ${CMAKE_CURRENT_LIST_DIR}/ScratchPictures.cpp ${CMAKE_CURRENT_LIST_DIR}/StreetFootage.cpp
  APPEND PROPERTY COMPILE_OPTIONS -O2)
# The scratch photographs, loaded and composited: shared by the matte's tests
# and the effect's body-lag test.
add_library(zub_scratch_pictures STATIC ${CMAKE_CURRENT_LIST_DIR}/ScratchPictures.cpp)
target_include_directories(zub_scratch_pictures PUBLIC ${CMAKE_CURRENT_LIST_DIR})
target_link_libraries(zub_scratch_pictures PRIVATE zub_stb)
zub_warnings(zub_scratch_pictures)
zub_test_executable(matte_tests LABEL "matte"
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/MatteModelTest.cpp ${CMAKE_CURRENT_LIST_DIR}/MatteOpsTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/MatteNetTest.cpp ${CMAKE_CURRENT_LIST_DIR}/MatteWorkerTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/MatteQualityTest.cpp ${CMAKE_CURRENT_LIST_DIR}/MatteSearchTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/MatteStreetTest.cpp ${CMAKE_CURRENT_LIST_DIR}/StreetFootage.cpp
  LIBS zub_matte zub_stb zub_scratch_pictures
  DEFINITIONS ZUB_MATTE_TEST_DATA="${CMAKE_CURRENT_LIST_DIR}/data")

# The plug-in end to end with "Person Matte" (command-line host, GL state
# checked after every call). Needs the scratch package's photographs.
zub_test_executable(matte_effect_tests LABEL "matte"
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/MatteEndToEndTest.cpp
  LIBS zub_testgl zub_scratch_pictures
  DEFINITIONS PYRO_PLUGIN_SO="$<TARGET_FILE:zub_pyroglimmer>" FFGL_RENDER_EXE="$<TARGET_FILE:ffgl-render>"
    DEMO_INPUTS_EXE="$<TARGET_FILE:pyroglimmer-demo-inputs>"
  DEPENDS zub_pyroglimmer ffgl-render pyroglimmer-demo-inputs)

# PersonMatte's GL side on llvmpipe, with the tracker's spy on the waiting and
# reading GL calls.
zub_test_executable(matte_gl_tests LABEL "matte"
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/PersonMatteGlTest.cpp
  LIBS zub_matte_gl zub_fencespy zub_testsupport)
