# Tests of morvi_x11 (keystrokes, clipboard) against real X clients on the test display.
add_executable(morvi_x11_test ${CMAKE_CURRENT_LIST_DIR}/x11_test.cc)
target_link_libraries(morvi_x11_test PRIVATE morvi_x11 morvi_x11_peers morvi_test_support
                      GTest::gtest_main)
gtest_discover_tests(morvi_x11_test DISCOVERY_TIMEOUT 30 PROPERTIES RESOURCE_LOCK display)
