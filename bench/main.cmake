# The main screen: the balance redraw, one fixed step, the pending list's rebuild.
crowns_bench(main_bench SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/main_bench.cpp LIBS crowns_app)
