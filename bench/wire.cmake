# The wire layer's costs: encode and decode beside memcpy, and the inbound rate over loopback.
crowns_bench(wire_bench
  SOURCES wire_bench.cpp
  LIBS crowns_wire)
target_include_directories(wire_bench PRIVATE ${CMAKE_SOURCE_DIR})
