# morvi_keyboard: the keystroke manager.
add_library(morvi_keyboard SHARED ${CMAKE_CURRENT_LIST_DIR}/keyboard.cc)
target_link_libraries(morvi_keyboard PUBLIC morvi_platform morvi_x11)
target_link_options(morvi_keyboard PRIVATE -Wl,--no-undefined)
