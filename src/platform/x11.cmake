# morvi_x11: keystrokes (XTest) and the CLIPBOARD selection, each on connections of its own.
pkg_check_modules(X11LIBS REQUIRED IMPORTED_TARGET x11 xtst)

add_library(morvi_x11 SHARED
  ${CMAKE_CURRENT_LIST_DIR}/x11_connection.cc
  ${CMAKE_CURRENT_LIST_DIR}/keysynth.cc
  ${CMAKE_CURRENT_LIST_DIR}/selection_owner.cc
  ${CMAKE_CURRENT_LIST_DIR}/clipboard.cc)
target_link_libraries(morvi_x11
  PUBLIC morvi_platform
  PRIVATE PkgConfig::X11LIBS Threads::Threads)
target_link_options(morvi_x11 PRIVATE -Wl,--no-undefined)
