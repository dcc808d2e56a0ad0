# The advert controller: a fixed step with and without the selection cycle due, and the
# CPU of an idle run with the controller and its stand-ins (ads_bench --idle 20).
crowns_bench(ads_bench SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/ads_bench.cpp LIBS crowns_app)
# The advert outbox: the credit path's write on the real store, and a reconnect that drains
# queued reports through the dev server's game side (outbox_bench --credit-path N, --drain N).
crowns_bench(outbox_bench SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/outbox_bench.cpp LIBS crowns_app crowns_devserver_core)
# Advert lives against the dev server in server mode: fill, play, signed callback and report
# joined in the ledger (ad-soak --plays N); ./test runs 300 of them.
crowns_bench(ad-soak SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/ad_soak.cpp LIBS crowns_app crowns_devserver_http)
add_test(NAME ad_soak.300_lives COMMAND ad-soak --plays 300 --seed 27)
set_tests_properties(ad_soak.300_lives PROPERTIES LABELS threads TIMEOUT 120)
