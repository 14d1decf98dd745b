add_executable(morvi_notify_test ${CMAKE_CURRENT_LIST_DIR}/notify_test.cc)
target_link_libraries(morvi_notify_test PRIVATE morvi_notify morvi_test_support
                      GTest::gtest_main)
gtest_discover_tests(morvi_notify_test DISCOVERY_TIMEOUT 30)
