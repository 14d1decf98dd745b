# morvi_platform: log, settings, process, opener, clock, unicode.
find_package(spdlog REQUIRED)
find_package(ICU REQUIRED COMPONENTS uc i18n)

add_library(morvi_platform SHARED
  ${CMAKE_CURRENT_LIST_DIR}/log.cc
  ${CMAKE_CURRENT_LIST_DIR}/settings.cc
  ${CMAKE_CURRENT_LIST_DIR}/process.cc
  ${CMAKE_CURRENT_LIST_DIR}/opener.cc
  ${CMAKE_CURRENT_LIST_DIR}/clock.cc
  ${CMAKE_CURRENT_LIST_DIR}/unicode.cc)
target_include_directories(morvi_platform PUBLIC ${CMAKE_SOURCE_DIR}/src)
target_link_libraries(morvi_platform
  PUBLIC Threads::Threads
  PRIVATE spdlog::spdlog ICU::uc ICU::i18n)

# The build defaults of the settings, as C string literals for settings.cc.
foreach(setting
    SERVER_URL IP_ECHO_URL HOWTO_URL HIERARCHY_KEY CIPHER_SALT
    SKILLS_TIMEOUT RUN_TIMEOUT IP_TIMEOUT UPDATE_INTERVAL
    CA_BUNDLE EMAIL ABOUT_NOTICE MAKER UPDATE_URL FEEDBACK_URL)
  string(REPLACE "\\" "\\\\" literal "${MORVI_${setting}}")
  string(REPLACE "\"" "\\\"" literal "${literal}")
  set_property(SOURCE ${CMAKE_CURRENT_LIST_DIR}/settings.cc APPEND PROPERTY
    COMPILE_DEFINITIONS "MORVI_DEFAULT_${setting}=\"${literal}\"")
endforeach()
