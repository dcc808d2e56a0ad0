# The engine log's sinks: buffering and its flushes, rotation, escaping, the capture window.
# Threads: the log's writer.
crowns_test(log_test SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/unit/log_test.cpp LIBS crowns_engine LABELS threads)
target_include_directories(log_test PRIVATE ${CMAKE_CURRENT_SOURCE_DIR})
