# The dev server's HTTP hosts, run in the test process on free ports over a temporary
# account file; the app's forms are posted over loopback and the replies read the way the
# app reads them. No fixed port is used, so no resource lock is needed.
if(NOT TARGET crowns_devserver_http)
  include(${CROWNS_SOURCE_ROOT}/devserver/http.cmake)
endif()

crowns_test(devserver_http_test
  SOURCES integration/devserver_http_test.cpp
  LIBS crowns_devserver_http
  LABELS threads)
