# The main screen: its scene and templates, the screen's rules over tables of cases, the
# reward markers' drift, and the `set` command the session-mode scenarios use.
function(crowns_main_test name)
  crowns_test(${name} SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/unit/${name}.cpp LIBS crowns_app ${ARGN})
  target_include_directories(${name} PRIVATE ${CMAKE_CURRENT_SOURCE_DIR})
endfunction()
crowns_main_test(main_scene_test)
crowns_main_test(state_set_test)
crowns_main_test(main_display_test)
crowns_main_test(main_withdrawal_test)
crowns_main_test(main_pending_test)
crowns_main_test(main_links_test)
crowns_main_test(particle_test)
# The faults players met on the main screen, case by case, against a loopback API host and a
# scripted game-server peer, which run on threads of their own.
crowns_test(main_mends_test SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/integration/main_mends_test.cpp
  LIBS crowns_app PkgConfig::CROWNS_TEST_HTTPLIB LABELS threads)
target_include_directories(main_mends_test PRIVATE ${CMAKE_CURRENT_SOURCE_DIR})
# The withdrawal against a loopback API host and a loopback session peer.
crowns_test(main_withdraw_test SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/integration/main_withdraw_test.cpp
  LIBS crowns_app PkgConfig::CROWNS_TEST_HTTPLIB LABELS threads)
target_include_directories(main_withdraw_test PRIVATE ${CMAKE_CURRENT_SOURCE_DIR})
# The main screen in the window (the screenshots run themselves under xvfb-run).
if(CROWNS_DESKTOP AND TARGET crowns_desktop)
  crowns_test(main_window_test SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/integration/main_window_test.cpp
    LIBS crowns_desktop RESOURCE_LOCK xvfb)
  target_include_directories(main_window_test PRIVATE ${CMAKE_CURRENT_SOURCE_DIR})
endif()
# Every kind of HTTP request against hosts that accept and never answer.
crowns_test(hung_host_test SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/integration/hung_host_test.cpp
  LIBS crowns_app LABELS threads)
target_include_directories(hung_host_test PRIVATE ${CMAKE_CURRENT_SOURCE_DIR})
