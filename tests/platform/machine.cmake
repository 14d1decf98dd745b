# Tests of morvi_machine: machine facts against the kernel's own reports, property lists
# in both storage forms.
add_executable(morvi_machine_test ${CMAKE_CURRENT_LIST_DIR}/machine_test.cc)
target_link_libraries(morvi_machine_test PRIVATE morvi_machine morvi_test_support
                      PkgConfig::PLIST GTest::gtest_main)
gtest_discover_tests(morvi_machine_test DISCOVERY_TIMEOUT 30)
