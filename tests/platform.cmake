# The platform services: preferences, JSON, digest, device identity and the other
# stand-ins, and the HTTP client against real loopback servers.
crowns_test(prefs_test SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/unit/prefs_test.cpp LIBS crowns_engine)
crowns_test(platform_test
  SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/unit/platform_test.cpp
          ${CMAKE_CURRENT_SOURCE_DIR}/unit/platform_json_test.cpp
  LIBS crowns_engine)
# The loopback servers run on threads of their own.
crowns_test(http_test SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/integration/http_test.cpp
  LIBS crowns_engine PkgConfig::CROWNS_TEST_HTTPLIB OpenSSL::SSL OpenSSL::Crypto
  LABELS threads)
