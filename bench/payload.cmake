# The text cipher against raw OpenSSL, the gzip unpacking against gzip -dc.
find_package(OpenSSL REQUIRED COMPONENTS Crypto)

add_executable(morvi_crypt_bench ${CMAKE_CURRENT_LIST_DIR}/crypt_bench.cc)
target_link_libraries(morvi_crypt_bench PRIVATE morvi_crypt morvi_bench_support OpenSSL::Crypto)

add_executable(morvi_squeeze_bench ${CMAKE_CURRENT_LIST_DIR}/squeeze_bench.cc)
target_link_libraries(morvi_squeeze_bench PRIVATE morvi_squeeze morvi_platform morvi_bench_support)
