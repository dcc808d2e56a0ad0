# The desktop front end: its core against the headless driver (no display needed), and
# the window itself under Xvfb (each such test runs itself under xvfb-run and is
# skipped where xvfb-run is missing).
if(CROWNS_DESKTOP AND TARGET crowns_desktop)
  crowns_test(desktop_controls_test
    SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/integration/desktop_controls_test.cpp
    LIBS crowns_desktop)
  target_include_directories(desktop_controls_test PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/fixtures/desktop)

  crowns_test(desktop_window_test
    SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/integration/desktop_window_test.cpp
    LIBS crowns_desktop
    RESOURCE_LOCK xvfb)
  target_include_directories(desktop_window_test PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/fixtures/desktop)
  target_compile_definitions(desktop_window_test PRIVATE CROWNS_BINARY="$<TARGET_FILE:crowns>")
  add_dependencies(desktop_window_test crowns)
endif()
