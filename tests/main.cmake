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
# The main screen in the window (the screenshots run themselves under xvfb-run).
if(CROWNS_DESKTOP AND TARGET crowns_desktop)
  crowns_test(main_window_test SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/integration/main_window_test.cpp
    LIBS crowns_desktop RESOURCE_LOCK xvfb)
  target_include_directories(main_window_test PRIVATE ${CMAKE_CURRENT_SOURCE_DIR})
endif()
