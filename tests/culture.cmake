crowns_test(culture_test SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/unit/culture_test.cpp LIBS crowns_engine)
