# The advert controller: a fixed step with and without the selection cycle due, and the
# CPU of an idle run with the controller and its stand-ins (ads_bench --idle 20).
crowns_bench(ads_bench SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/ads_bench.cpp LIBS crowns_app)
# The advert outbox: the credit path's write on the real store, and a reconnect that drains
# queued reports through the dev server's game side (outbox_bench --credit-path N, --drain N).
crowns_bench(outbox_bench SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/outbox_bench.cpp LIBS crowns_app crowns_devserver_core)
