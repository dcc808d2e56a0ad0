add_executable(crowns-inbound-bench ${CMAKE_CURRENT_SOURCE_DIR}/inbound_bench.cpp)
crowns_target_defaults(crowns-inbound-bench)
target_link_libraries(crowns-inbound-bench PRIVATE crowns_app)
target_include_directories(crowns-inbound-bench PRIVATE ${CMAKE_SOURCE_DIR}/tests)
