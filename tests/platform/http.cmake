# Tests of morvi_http against the HTTPS fixture server.
add_executable(morvi_http_test ${CMAKE_CURRENT_LIST_DIR}/http_test.cc)
target_link_libraries(morvi_http_test PRIVATE morvi_http morvi_test_support GTest::gtest_main)
gtest_discover_tests(morvi_http_test DISCOVERY_TIMEOUT 30)
