crowns_bench(engine_bench SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/engine_bench.cpp LIBS crowns_engine)
add_executable(crowns-process-bench ${CMAKE_CURRENT_SOURCE_DIR}/process_bench.cpp)
crowns_target_defaults(crowns-process-bench)
crowns_bench(log_bench SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/log_bench.cpp LIBS crowns_engine)
