# bench_effect: frames per second of build/ZubPyroglimmer.so next to a minimal
# one-pass copy effect (fixtures/CopyEffect.so), measured in the same run at
# 1280 x 720 and 1920 x 1080, and the plug-in's CPU time per steady frame.
# CopyEffect is one of the test fixtures (tests/fixtures/copy_effect), defined
# later in the configure run; generator expressions and dependencies resolve it.
if(TARGET zub_pyroglimmer AND ZUB_BUILD_TESTS)
  add_executable(bench_effect ${CMAKE_CURRENT_LIST_DIR}/effect/BenchEffect.cpp)
  target_link_libraries(bench_effect PRIVATE zub_hostkit ${CMAKE_DL_LIBS})
  # Its eglGetProcAddress must be visible to the plug-ins it loads.
  set_target_properties(bench_effect PROPERTIES ENABLE_EXPORTS ON)
  target_compile_definitions(bench_effect PRIVATE
    PYRO_PLUGIN_SO="$<TARGET_FILE:zub_pyroglimmer>"
    COPY_PLUGIN_SO="$<TARGET_FILE:CopyEffect>")
  add_dependencies(bench_effect zub_pyroglimmer CopyEffect)
  zub_warnings(bench_effect)
endif()
