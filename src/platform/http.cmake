# morvi_http: the HTTPS client on libcurl.
find_package(CURL REQUIRED)
find_package(nlohmann_json REQUIRED)

add_library(morvi_http SHARED ${CMAKE_CURRENT_LIST_DIR}/http.cc)
target_link_libraries(morvi_http
  PUBLIC morvi_platform nlohmann_json::nlohmann_json
  PRIVATE CURL::libcurl)
