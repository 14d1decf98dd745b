# The hotkey listener against a plain X client of the same server (bench/run gives it a
# display of its own).
pkg_check_modules(X11BENCH REQUIRED IMPORTED_TARGET x11 xtst)

add_executable(morvi_hotkeys_bench ${CMAKE_CURRENT_LIST_DIR}/hotkeys_bench.cc)
target_link_libraries(morvi_hotkeys_bench
  PRIVATE morvi_x11 morvi_bench_support PkgConfig::X11BENCH Threads::Threads)
