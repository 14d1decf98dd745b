# Tests of morvi_toolkit. The model runs without a display; the desktop tests run in a
# private desktop (tests/support/desktop) on the X display, one ctest entry per group.
add_executable(morvi_toolkit_test ${CMAKE_CURRENT_LIST_DIR}/toolkit_test.cc)
target_compile_definitions(morvi_toolkit_test PRIVATE MORVI_SOURCE_DIR="${CMAKE_SOURCE_DIR}")
target_link_libraries(morvi_toolkit_test PRIVATE morvi_toolkit morvi_desktop_support
                      GTest::gtest_main)
gtest_discover_tests(morvi_toolkit_test DISCOVERY_TIMEOUT 30 TEST_PREFIX toolkit.)

add_executable(morvi_toolkit_desktop_test ${CMAKE_CURRENT_LIST_DIR}/toolkit_desktop_test.cc)
target_link_libraries(morvi_toolkit_desktop_test PRIVATE morvi_desktop_main morvi_desktop_support)
add_dependencies(morvi_toolkit_desktop_test toolkit-demo)
foreach(group HandOver StatusIcon StatusMenu TextWindow Notifications Demo)
  add_test(NAME toolkit_desktop.${group}
    COMMAND ${CMAKE_SOURCE_DIR}/tests/support/desktop/desktop-session.sh
            $<TARGET_FILE:morvi_toolkit_desktop_test> --gtest_filter=${group}.*)
  # The working directory holds res/, as the launcher's does.
  set_tests_properties(toolkit_desktop.${group} PROPERTIES
    WORKING_DIRECTORY ${CMAKE_SOURCE_DIR}
    RESOURCE_LOCK display
    TIMEOUT 180
    ENVIRONMENT "MORVI_TOOLKIT_DEMO=$<TARGET_FILE:toolkit-demo>")
endforeach()
