# The request road against its own pauses and the fixture's round trip. It drives the
# application object through the test fixtures, so it is built with the tests.
if(TARGET morvi_road_fixture)
  add_executable(morvi_road_bench ${CMAKE_CURRENT_LIST_DIR}/road_bench.cc)
  target_link_libraries(morvi_road_bench PRIVATE morvi_road_fixture morvi_bench_support)
endif()
