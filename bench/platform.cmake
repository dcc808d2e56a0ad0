# The per-frame cost of the HTTP pump, idle and with open transfers.
if(NOT TARGET PkgConfig::CROWNS_PLATFORM_HTTPLIB)
  pkg_check_modules(CROWNS_PLATFORM_HTTPLIB REQUIRED IMPORTED_TARGET cpp-httplib)
endif()
crowns_bench(http_bench SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/http_bench.cpp
  LIBS crowns_engine PkgConfig::CROWNS_PLATFORM_HTTPLIB)
