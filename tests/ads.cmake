# The advert controller with the SDK stand-ins on the virtual clock, against a small main
# scene of its own (tests/fixtures/ads); the public-IP check against loopback HTTP peers.
crowns_test(ads_controller_test SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/integration/ads_controller_test.cpp LIBS crowns_app)
