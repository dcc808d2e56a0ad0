crowns_test(engine_test SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/unit/engine_test.cpp LIBS crowns_engine)
