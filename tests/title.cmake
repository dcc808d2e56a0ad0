# The title screen: the HTTP convention and reply record, the scene, the device
# integrity check, and the screen itself against loopback HTTP peers.
crowns_test(reply_test SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/unit/reply_test.cpp LIBS crowns_app)
crowns_test(title_scene_test SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/unit/title_scene_test.cpp LIBS crowns_app)
crowns_test(title_integrity_test SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/unit/title_integrity_test.cpp LIBS crowns_app)
# The loopback peers run on threads of their own.
crowns_test(title_panels_test SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/integration/title_panels_test.cpp
  LIBS crowns_app PkgConfig::CROWNS_TEST_HTTPLIB LABELS threads)
crowns_test(title_signin_test SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/integration/title_signin_test.cpp
  LIBS crowns_app PkgConfig::CROWNS_TEST_HTTPLIB LABELS threads)
