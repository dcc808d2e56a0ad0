# The advert inspector in a real window under Xvfb, over the advert controller's world: it
# opens with F12, reads a scripted play, and costs no frame once closed. Its screenshots
# are kept in output/ad_debugger_window under this build folder.
if(CROWNS_DESKTOP AND TARGET crowns_desktop)
  crowns_test(ad_debugger_window_test
    SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/integration/ad_debugger_window_test.cpp
    LIBS crowns_desktop
    RESOURCE_LOCK xvfb)
  target_include_directories(ad_debugger_window_test PRIVATE ${CMAKE_CURRENT_SOURCE_DIR})
  target_compile_definitions(ad_debugger_window_test PRIVATE
    CROWNS_TEST_OUTPUT="${CMAKE_CURRENT_BINARY_DIR}/output/ad_debugger_window")
endif()
