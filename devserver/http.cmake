# The dev server's HTTP hosts (API host, web host, second web host) and their admin routes,
# as a library over the game side's account store. Included from devserver/CMakeLists.txt,
# or from the tests when that file does not include it yet; the guard keeps one definition.
if(NOT TARGET crowns_devserver_http)
  add_library(crowns_devserver_http STATIC
    ${CMAKE_CURRENT_LIST_DIR}/http_api.cpp
    ${CMAKE_CURRENT_LIST_DIR}/http_controls.cpp
    ${CMAKE_CURRENT_LIST_DIR}/http_format.cpp
    ${CMAKE_CURRENT_LIST_DIR}/http_hosts.cpp
    ${CMAKE_CURRENT_LIST_DIR}/http_state.cpp
    ${CMAKE_CURRENT_LIST_DIR}/http_web.cpp)
  # crowns_devserver_core brings the accounts, SQLite, cpp-httplib and nlohmann-json.
  target_link_libraries(crowns_devserver_http PUBLIC crowns_devserver_core)
  crowns_target_defaults(crowns_devserver_http)
  include(${CMAKE_CURRENT_LIST_DIR}/dashboard.cmake)
endif()
