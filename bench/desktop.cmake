# morvi against a bare wxGTK tray application, in a private desktop: start to ready,
# resident memory, idle wake-ups. bench/run runs it under xvfb-run and desktop-session.sh.
if(TARGET morvi AND TARGET morvi_desktop_support)
  set(wxWidgets_CONFIG_OPTIONS --toolkit=gtk3)
  find_package(wxWidgets REQUIRED COMPONENTS core base)
  pkg_check_modules(BENCH_NOTIFY REQUIRED IMPORTED_TARGET libnotify)

  add_executable(morvi_bare_tray_app ${CMAKE_CURRENT_LIST_DIR}/bare_tray_app.cc)
  target_include_directories(morvi_bare_tray_app SYSTEM PRIVATE ${wxWidgets_INCLUDE_DIRS})
  target_compile_definitions(morvi_bare_tray_app PRIVATE ${wxWidgets_DEFINITIONS})
  target_compile_options(morvi_bare_tray_app PRIVATE ${wxWidgets_CXX_FLAGS})
  target_link_libraries(morvi_bare_tray_app PRIVATE ${wxWidgets_LIBRARIES} PkgConfig::BENCH_NOTIFY)

  add_executable(morvi_desktop_bench ${CMAKE_CURRENT_LIST_DIR}/desktop_bench.cc)
  target_compile_definitions(morvi_desktop_bench PRIVATE
    MORVI_LAUNCHER="$<TARGET_FILE:morvi>"
    MORVI_BARE_TRAY_APP="$<TARGET_FILE:morvi_bare_tray_app>"
    MORVI_SOURCE_DIR="${CMAKE_SOURCE_DIR}")
  target_link_libraries(morvi_desktop_bench PRIVATE morvi_desktop_support morvi_crypt
                        morvi_bench_support)
  add_dependencies(morvi_desktop_bench morvi morvi_bare_tray_app)
endif()
