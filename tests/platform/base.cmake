# Tests of morvi_platform (log, settings, process, opener, clock, unicode, files) and of the
# stand-in and environment fixtures.
foreach(test log settings process opener unicode_clock files fixtures)
  add_executable(morvi_${test}_test ${CMAKE_CURRENT_LIST_DIR}/${test}_test.cc)
  target_link_libraries(morvi_${test}_test PRIVATE morvi_platform morvi_test_support
                        GTest::gtest_main)
  gtest_discover_tests(morvi_${test}_test DISCOVERY_TIMEOUT 30)
endforeach()
morvi_setting_defaults(morvi_settings_test)
