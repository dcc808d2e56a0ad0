# The server session against scripted loopback peers and the dev server's game side.
crowns_test(session_test
  SOURCES integration/session_test.cpp
  LIBS crowns_app crowns_devserver_core
  LABELS threads)
target_include_directories(session_test PRIVATE ${CMAKE_CURRENT_SOURCE_DIR})
