# Fuzz targets (clang-14, libFuzzer). Not part of the normal build: scripts/fuzz configures
# the project into its own folder with clang and the sanitizers, and brings this file in
# through CMAKE_PROJECT_Morvi_INCLUDE, so the targets fuzz the very libraries we ship.
set(fuzz_dir ${CMAKE_CURRENT_LIST_DIR})

# The sanitizer runtimes are linked into the executables only; the shared libraries leave
# those symbols to them, whatever -Wl,--no-undefined a library asks for in the main build.
string(APPEND CMAKE_CXX_CREATE_SHARED_LIBRARY " -Wl,-z,undefs")
string(APPEND CMAKE_C_CREATE_SHARED_LIBRARY " -Wl,-z,undefs")

function(morvi_fuzz_target name)
  add_executable(fuzz_${name} ${fuzz_dir}/${name}.cc)
  target_link_libraries(fuzz_${name} PRIVATE ${ARGN})
  target_link_options(fuzz_${name} PRIVATE -fsanitize=fuzzer)
  # Defined before the project sets its own defaults, so these are given here.
  set_target_properties(fuzz_${name} PROPERTIES
    CXX_STANDARD 20 CXX_STANDARD_REQUIRED ON CXX_EXTENSIONS OFF
    RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/fuzz)
endfunction()

morvi_fuzz_target(display_text morvi_nexus)
morvi_fuzz_target(byte_string morvi_nexus)
morvi_fuzz_target(decrypt morvi_crypt)
morvi_fuzz_target(gunzip morvi_squeeze)
morvi_fuzz_target(replies morvi_nexus morvi_crypt morvi_squeeze morvi_platform)
