# The advert controller with the SDK stand-ins on the virtual clock, against a small main
# scene of its own (tests/fixtures/ads); the stand-ins and their scripts' commands; the
# public-IP check against loopback HTTP peers.
crowns_test(ads_controller_test SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/integration/ads_controller_test.cpp LIBS crowns_app)
crowns_test(sdk_script_test SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/unit/sdk_script_test.cpp LIBS crowns_frontend)
# The stand-ins alone on an engine of their own: fill, expiry, refusals, pause, and how a
# play's reward and end arrive.
crowns_test(sdk_sim_test SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/unit/sdk_sim_test.cpp LIBS crowns_sdk)
# The loopback peers run on threads of their own.
crowns_test(ads_ip_test SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/integration/ads_ip_test.cpp
  LIBS crowns_app PkgConfig::CROWNS_TEST_HTTPLIB LABELS threads)
# Every reward credited once, against the dev server's game side in this process.
crowns_test(ads_rewards_test SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/integration/ads_rewards_test.cpp
  LIBS crowns_app crowns_devserver_core LABELS threads)
# Thousands of advert lives at random against the dev server's game side in this process:
# every rewarded play credited once, to whoever started it.
crowns_test(ads_soak_test SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/integration/ads_soak_test.cpp
  LIBS crowns_app crowns_devserver_core LABELS threads)
# The stand-ins in server mode against the dev server's ads host, API host and game side in
# this process, on free ports.
crowns_test(sdk_server_test SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/integration/sdk_server_test.cpp
  LIBS crowns_sdk crowns_devserver_http LABELS threads)
