# selvane_test(NAME SOURCES... LIBS libs...)
# One GoogleTest binary (tools/test.sh exports SELVANE_BUILD_DIR and
# SELVANE_SOURCE_DIR for the build it runs); its cases are discovered when CTest runs, so a test
# binary that fails to start shows up as a failing test, not a broken build.
function(selvane_test name)
  cmake_parse_arguments(ST "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${ST_SOURCES})
  target_link_libraries(${name} PRIVATE ${ST_LIBS} GTest::gtest GTest::gtest_main Threads::Threads)
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests)
  gtest_discover_tests(${name}
    DISCOVERY_MODE PRE_TEST
    PROPERTIES ENVIRONMENT "QT_QPA_PLATFORM=offscreen"
               TIMEOUT 300)
endfunction()
