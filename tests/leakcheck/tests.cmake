# The sanitizer suite's leak checking (ZUB_SANITIZE builds): every test
# executable runs through run-leak-checked.sh (set as the tests' emulator in
# tests/CMakeLists.txt). These tests show that a leak fails and that only
# LeakSanitizer's own failure is run again.
if(ZUB_SANITIZE)
  set(ZUB_LEAK_RUNNER ${CMAKE_CURRENT_LIST_DIR}/run-leak-checked.sh)
  add_executable(leaky_program ${CMAKE_CURRENT_LIST_DIR}/LeakyProgram.cpp)
  zub_warnings(leaky_program)
  # Through the runner (the emulator): a leak is final, so this fails.
  add_test(NAME LeakCheck.ALeakFailsTheTest COMMAND leaky_program)
  set_tests_properties(LeakCheck.ALeakFailsTheTest PROPERTIES WILL_FAIL TRUE LABELS "leakcheck")
  foreach(kind tracer leak other)
    add_test(NAME LeakCheck.Runner_${kind}
      COMMAND sh -c "rm -f \"$1\" && \"$0\" \"$2\" \"$1\" \"$3\""
        ${ZUB_LEAK_RUNNER} ${CMAKE_CURRENT_BINARY_DIR}/leakcheck_${kind}.state
        ${CMAKE_CURRENT_LIST_DIR}/FakeTool.sh ${kind})
    set_tests_properties(LeakCheck.Runner_${kind} PROPERTIES LABELS "leakcheck")
  endforeach()
  # Only the tool's own failure is run again; a leak report or another
  # failure stands.
  set_tests_properties(LeakCheck.Runner_leak LeakCheck.Runner_other PROPERTIES WILL_FAIL TRUE)
endif()
