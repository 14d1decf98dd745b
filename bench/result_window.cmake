# The result window's opening for the longest selection against a one-line one. It drives
# the application object through the test fixtures, so it is built with the tests.
if(TARGET morvi_road_fixture)
  set(wxWidgets_CONFIG_OPTIONS --toolkit=gtk3)
  find_package(wxWidgets REQUIRED COMPONENTS core base)
  add_executable(morvi_result_window_bench ${CMAKE_CURRENT_LIST_DIR}/result_window_bench.cc)
  target_include_directories(morvi_result_window_bench SYSTEM PRIVATE ${wxWidgets_INCLUDE_DIRS})
  target_compile_definitions(morvi_result_window_bench PRIVATE ${wxWidgets_DEFINITIONS})
  target_compile_options(morvi_result_window_bench PRIVATE ${wxWidgets_CXX_FLAGS})
  target_link_libraries(morvi_result_window_bench PRIVATE morvi_road_fixture morvi_bench_support
                        ${wxWidgets_LIBRARIES})
endif()
