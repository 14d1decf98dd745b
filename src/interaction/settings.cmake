# morvi_interaction_settings: the permission settings module (XTest stands for the
# Accessibility permission).
add_library(morvi_interaction_settings SHARED ${CMAKE_CURRENT_LIST_DIR}/settings.cc)
target_link_libraries(morvi_interaction_settings PUBLIC morvi_platform PRIVATE morvi_x11)
target_link_options(morvi_interaction_settings PRIVATE -Wl,--no-undefined)
