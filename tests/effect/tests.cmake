# The Zub Pyroglimmer plug-in end to end (label "effect"): the built library
# loaded like a host loads it, its parameter table, its look against a CPU
# evaluation, its target boxes on moving input, expected pictures, and the
# command-line host running it.
zub_test_executable(effect_tests LABEL "effect"
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/PyroReference.cpp ${CMAKE_CURRENT_LIST_DIR}/PyroSession.cpp
    ${CMAKE_CURRENT_LIST_DIR}/ParamTableTest.cpp ${CMAKE_CURRENT_LIST_DIR}/LookTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/TrackingBoxTest.cpp ${CMAKE_CURRENT_LIST_DIR}/ExpectedPictureCases.cpp
    ${CMAKE_CURRENT_LIST_DIR}/ExpectedPicturesTest.cpp ${CMAKE_CURRENT_LIST_DIR}/EffectCliTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/HostileHostTest.cpp ${CMAKE_CURRENT_LIST_DIR}/ProgramVariantsTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/HudBoxesTest.cpp ${CMAKE_CURRENT_LIST_DIR}/BodyHeatTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/BodyLagTest.cpp
  INCLUDE_DIRS ${CMAKE_CURRENT_LIST_DIR}
  LIBS zub_testgl zub_pyro_hud zub_pyro_heat zub_stb zub_scratch_pictures
  DEFINITIONS PYRO_PLUGIN_SO="$<TARGET_FILE:zub_pyroglimmer>" FFGL_RENDER_EXE="$<TARGET_FILE:ffgl-render>"
    EFFECT_EXPECTED_DIR="${CMAKE_CURRENT_LIST_DIR}/expected"
    EFFECT_MISMATCH_DIR="${CMAKE_CURRENT_BINARY_DIR}/effect-mismatch" NM_EXE="${CMAKE_NM}"
    READELF_EXE="${CMAKE_READELF}" PYRO_SANITIZED=$<BOOL:${ZUB_SANITIZE}>
  DEPENDS zub_pyroglimmer ffgl-render)
