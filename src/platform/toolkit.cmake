# morvi_toolkit: status bar, menus, text window and desktop notifications on wxWidgets.
set(wxWidgets_CONFIG_OPTIONS --toolkit=gtk3)
find_package(wxWidgets REQUIRED COMPONENTS core base)
pkg_check_modules(TOOLKIT_DESKTOP REQUIRED IMPORTED_TARGET libnotify gtk+-3.0)

add_library(morvi_toolkit SHARED
  ${CMAKE_CURRENT_LIST_DIR}/icns.cc
  ${CMAKE_CURRENT_LIST_DIR}/toolkit_app.cc
  ${CMAKE_CURRENT_LIST_DIR}/toolkit_browser.cc
  ${CMAKE_CURRENT_LIST_DIR}/toolkit_gui.cc
  ${CMAKE_CURRENT_LIST_DIR}/toolkit_menu.cc
  ${CMAKE_CURRENT_LIST_DIR}/toolkit_notifications.cc
  ${CMAKE_CURRENT_LIST_DIR}/toolkit_text_window.cc)
target_include_directories(morvi_toolkit SYSTEM PRIVATE ${wxWidgets_INCLUDE_DIRS})
target_compile_definitions(morvi_toolkit PRIVATE ${wxWidgets_DEFINITIONS})
target_compile_options(morvi_toolkit PRIVATE ${wxWidgets_CXX_FLAGS})
target_link_libraries(morvi_toolkit
  PUBLIC morvi_platform morvi_notify Threads::Threads
  PRIVATE ${wxWidgets_LIBRARIES} PkgConfig::TOOLKIT_DESKTOP)
