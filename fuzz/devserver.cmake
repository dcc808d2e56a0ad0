# The dev server's form handlers, reached over loopback in the fuzzer's own process.
if(NOT TARGET crowns_devserver_http)
  include(${CMAKE_SOURCE_DIR}/devserver/http.cmake)
endif()
crowns_fuzz(devserver_forms_fuzz SOURCES devserver_forms_fuzz.cpp LIBS crowns_devserver_http)
# The reading of the ad networks' signed callbacks.
crowns_fuzz(s2s_query_fuzz SOURCES s2s_query_fuzz.cpp LIBS crowns_devserver_core)
