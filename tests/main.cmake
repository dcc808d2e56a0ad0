# The main screen: its scene and templates, the screen's rules over tables of cases, the
# reward markers' drift, and the screen against loopback HTTP and game peers.
crowns_test(main_scene_test SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/unit/main_scene_test.cpp LIBS crowns_app)
crowns_test(state_set_test SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/unit/state_set_test.cpp LIBS crowns_app)
