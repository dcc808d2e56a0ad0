crowns_fuzz(culture_fuzz SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/culture_fuzz.cpp ${CMAKE_SOURCE_DIR}/src/engine/culture.cpp)
target_include_directories(culture_fuzz PRIVATE ${CMAKE_SOURCE_DIR}/src)
