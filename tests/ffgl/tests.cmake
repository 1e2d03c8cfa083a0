# Our FFGL layer and the framework core, driven through plugMain in-process.
# The framework's test effect, registered in-process, and its GL host
# fixture; also used by the diagnostics tests.
add_library(zub_fxtestplugin STATIC ${CMAKE_CURRENT_LIST_DIR}/TestPlugin.cpp)
target_include_directories(zub_fxtestplugin PUBLIC ${CMAKE_CURRENT_LIST_DIR})
target_link_libraries(zub_fxtestplugin PUBLIC zub_plugintest zub_testsupport zub_framework)
zub_warnings(zub_fxtestplugin)

zub_test_executable(ffgl_tests LABEL "ffgl"
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/EntryTest.cpp ${CMAKE_CURRENT_LIST_DIR}/LifecycleTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/FrameMathTest.cpp ${CMAKE_CURRENT_LIST_DIR}/ShaderUniformsTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/GLObjectsTest.cpp
  LIBS zub_fxtestplugin)

add_executable(clock_env_tests ${CMAKE_CURRENT_LIST_DIR}/ClockEnvTest.cpp)
target_link_libraries(clock_env_tests PRIVATE zub_ffgl GTest::gtest_main)
zub_warnings(clock_env_tests)
add_test(NAME FrameClockSwitch.DemoClockZero COMMAND clock_env_tests)
set_tests_properties(FrameClockSwitch.DemoClockZero PROPERTIES LABELS "ffgl"
  ENVIRONMENT "FX_DEMO_CLOCK=0;EXPECT_DEMO_CLOCK=1")
add_test(NAME FrameClockSwitch.Unset COMMAND clock_env_tests)
set_tests_properties(FrameClockSwitch.Unset PROPERTIES LABELS "ffgl"
  ENVIRONMENT_MODIFICATION "FX_DEMO_CLOCK=unset:")
