# The title screen: reading a whole sign-in reply.
crowns_bench(title_bench SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/title_bench.cpp LIBS crowns_app)
