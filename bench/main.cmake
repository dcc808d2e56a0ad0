# The main screen: the balance redraw, one fixed step, the pending list's rebuild.
crowns_bench(main_bench SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/main_bench.cpp LIBS crowns_app)
# Peak memory with one 16 MiB pending-rewards message (a program of its own: peak RSS is the
# process's).
crowns_bench(pending_memory SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/pending_memory.cpp LIBS crowns_app)
