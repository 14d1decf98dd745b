# morvi_notify: the notify module; its desktop backend is installed by the launcher.
add_library(morvi_notify SHARED ${CMAKE_CURRENT_LIST_DIR}/notify.cc)
target_link_libraries(morvi_notify PUBLIC morvi_platform)
