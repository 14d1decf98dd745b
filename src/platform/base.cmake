# morvi_platform: log, settings, process, opener, clock, unicode, files.
find_package(spdlog REQUIRED)
find_package(ICU REQUIRED COMPONENTS uc i18n)

add_library(morvi_platform SHARED
  ${CMAKE_CURRENT_LIST_DIR}/log.cc
  ${CMAKE_CURRENT_LIST_DIR}/settings.cc
  ${CMAKE_CURRENT_LIST_DIR}/process.cc
  ${CMAKE_CURRENT_LIST_DIR}/opener.cc
  ${CMAKE_CURRENT_LIST_DIR}/clock.cc
  ${CMAKE_CURRENT_LIST_DIR}/unicode.cc
  ${CMAKE_CURRENT_LIST_DIR}/files.cc)
target_include_directories(morvi_platform PUBLIC ${CMAKE_SOURCE_DIR}/src)
target_link_libraries(morvi_platform
  PUBLIC Threads::Threads
  PRIVATE spdlog::spdlog ICU::uc ICU::i18n)
target_link_options(morvi_platform PRIVATE -Wl,--no-undefined)

# The build defaults of the settings as C string literals MORVI_DEFAULT_<NAME>, for
# settings.cc and for the tests that compare against them.
function(morvi_setting_defaults target)
  foreach(setting
      SERVER_URL IP_ECHO_URL HOWTO_URL HIERARCHY_KEY CIPHER_SALT
      SKILLS_TIMEOUT RUN_TIMEOUT IP_TIMEOUT UPDATE_INTERVAL
      CA_BUNDLE EMAIL ABOUT_NOTICE MAKER UPDATE_URL FEEDBACK_URL)
    string(REPLACE "\\" "\\\\" literal "${MORVI_${setting}}")
    string(REPLACE "\"" "\\\"" literal "${literal}")
    # Octal escapes for what CMake cannot pass: ";" splits the list, "#" is dropped.
    string(REPLACE ";" "\\073" literal "${literal}")
    string(REPLACE "#" "\\043" literal "${literal}")
    target_compile_definitions(${target} PRIVATE "MORVI_DEFAULT_${setting}=\"${literal}\"")
  endforeach()
endfunction()
morvi_setting_defaults(morvi_platform)
