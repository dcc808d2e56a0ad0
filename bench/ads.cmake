# The advert controller: a fixed step with and without the selection cycle due, and the
# CPU of an idle run with the controller and its stand-ins (ads_bench --idle 20).
crowns_bench(ads_bench SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/ads_bench.cpp LIBS crowns_app)
