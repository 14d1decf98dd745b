# morvi_machine: machine facts (uname, host name, link-layer address) and property lists.
pkg_check_modules(PLIST REQUIRED IMPORTED_TARGET GLOBAL libplist-2.0)  # tests write binary lists

add_library(morvi_machine SHARED
  ${CMAKE_CURRENT_LIST_DIR}/machine.cc
  ${CMAKE_CURRENT_LIST_DIR}/plist.cc)
target_link_libraries(morvi_machine
  PUBLIC morvi_platform
  PRIVATE PkgConfig::PLIST)
