# bench_body_heat: the warm share of people in dark clothes at Body_Heat 0
# and 1, on cut-out Scratch people at 1/8, 1/5 and 1/3 of the picture height
# (inputs made by pyroglimmer-demo-inputs); with --out, pictures to look at.
if(TARGET zub_pyroglimmer AND TARGET pyroglimmer-demo-inputs)
  add_executable(bench_body_heat ${CMAKE_CURRENT_LIST_DIR}/body_heat/BenchBodyHeat.cpp)
  target_link_libraries(bench_body_heat PRIVATE zub_hostkit zub_pyro_heat ${CMAKE_DL_LIBS})
  # Its eglGetProcAddress must be visible to the plug-in it loads.
  set_target_properties(bench_body_heat PROPERTIES ENABLE_EXPORTS ON)
  target_compile_definitions(bench_body_heat PRIVATE
    PYRO_PLUGIN_SO="$<TARGET_FILE:zub_pyroglimmer>"
    DEMO_INPUTS_EXE="$<TARGET_FILE:pyroglimmer-demo-inputs>")
  add_dependencies(bench_body_heat zub_pyroglimmer pyroglimmer-demo-inputs)
  zub_warnings(bench_body_heat)
endif()
