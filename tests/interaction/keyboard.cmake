# Tests of the keystroke manager and the permission settings module, against real X
# clients on the test display.
add_executable(morvi_keyboard_test ${CMAKE_CURRENT_LIST_DIR}/keyboard_test.cc)
target_link_libraries(morvi_keyboard_test PRIVATE morvi_keyboard morvi_x11_peers
                      morvi_test_support GTest::gtest_main)
gtest_discover_tests(morvi_keyboard_test DISCOVERY_TIMEOUT 30 PROPERTIES RESOURCE_LOCK display)

add_executable(morvi_interaction_settings_test ${CMAKE_CURRENT_LIST_DIR}/settings_test.cc)
target_link_libraries(morvi_interaction_settings_test PRIVATE morvi_interaction_settings
                      morvi_x11_peers morvi_test_support GTest::gtest_main)
gtest_discover_tests(morvi_interaction_settings_test DISCOVERY_TIMEOUT 30
                     PROPERTIES RESOURCE_LOCK display)
