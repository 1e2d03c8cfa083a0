# bench_video: what ffgl-render's video output costs at 1280 x 720: frames per
# second through the copy effect (fixtures/CopyEffect.so) per codec, next to
# the same path without encoding, and the render of the demo clip (Zub
# Pyroglimmer on the walking figure into HAP Alpha). Needs ffgl-render's
# video support (FFmpeg).
if(TARGET zub_pyroglimmer AND ZUB_BUILD_TESTS AND TARGET zub_hostvideo)
  add_executable(bench_video ${CMAKE_CURRENT_LIST_DIR}/video/BenchVideo.cpp)
  target_link_libraries(bench_video PRIVATE zub_hostvideo)
  target_compile_definitions(bench_video PRIVATE
    PYRO_PLUGIN_SO="$<TARGET_FILE:zub_pyroglimmer>"
    COPY_PLUGIN_SO="$<TARGET_FILE:CopyEffect>")
  add_dependencies(bench_video zub_pyroglimmer CopyEffect)
  zub_warnings(bench_video)
endif()
