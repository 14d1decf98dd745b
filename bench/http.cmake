# The HTTPS client against a plain libcurl client that keeps its connection, both talking
# to the HTTPS fixture.
if(TARGET morvi_test_support)
  find_package(CURL REQUIRED)
  add_executable(morvi_http_bench ${CMAKE_CURRENT_LIST_DIR}/http_bench.cc)
  target_link_libraries(morvi_http_bench
    PRIVATE morvi_http morvi_test_support morvi_bench_support CURL::libcurl)
endif()
