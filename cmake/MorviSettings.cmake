# The settings of the build, read from their one table, src/platform/settings.def.
#
# Each becomes a CMake cache variable of its own name holding the build default, and
# morvi_setting_defaults(<target>) hands the cache values to a target as C string literals
# <VARIABLE>_DEFAULT (config.cc reads them; the tests compare with them).
set(MORVI_SETTINGS_TABLE ${CMAKE_SOURCE_DIR}/src/platform/settings.def)
set_property(DIRECTORY ${CMAKE_SOURCE_DIR} APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS
             ${MORVI_SETTINGS_TABLE})

set(MORVI_SETTINGS "")
file(STRINGS ${MORVI_SETTINGS_TABLE} morvi_setting_lines REGEX "^MORVI_SETTING\\(")
foreach(line IN LISTS morvi_setting_lines)
  if(NOT line MATCHES
     "^MORVI_SETTING\\((MORVI_[A-Z_]+), [a-z_]+, [a-z_0-9]+, [0-9]+, \"([^\"\\\\]*)\", \"([^\"\\\\]*)\"\\)$")
    message(FATAL_ERROR "settings.def: an entry that does not read as one: ${line}")
  endif()
  list(APPEND MORVI_SETTINGS ${CMAKE_MATCH_1})
  set(${CMAKE_MATCH_1} "${CMAKE_MATCH_2}" CACHE STRING "${CMAKE_MATCH_3}")
endforeach()

function(morvi_setting_defaults target)
  foreach(setting IN LISTS MORVI_SETTINGS)
    string(REPLACE "\\" "\\\\" literal "${${setting}}")
    string(REPLACE "\"" "\\\"" literal "${literal}")
    # Octal escapes for what CMake cannot pass: ";" splits the list, "#" is dropped.
    string(REPLACE ";" "\\073" literal "${literal}")
    string(REPLACE "#" "\\043" literal "${literal}")
    target_compile_definitions(${target} PRIVATE "${setting}_DEFAULT=\"${literal}\"")
  endforeach()
endfunction()
