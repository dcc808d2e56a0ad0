# The desktop front end: its core against the headless driver (no display needed), and
# the window itself under Xvfb (each such test runs itself under xvfb-run and is
# skipped where xvfb-run is missing).

# The window's font cache and its worker, which need Dear ImGui alone: built also where
# the window is not (the ThreadSanitizer build).
if(TARGET crowns_fonts)
  crowns_test(font_worker_test
    SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/integration/font_worker_test.cpp
    LIBS crowns_fonts
    LABELS threads)
endif()

if(CROWNS_DESKTOP AND TARGET crowns_desktop)
  crowns_test(desktop_controls_test
    SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/integration/desktop_controls_test.cpp
    LIBS crowns_desktop)
  target_include_directories(desktop_controls_test PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/fixtures/desktop)

  crowns_test(desktop_assets_test
    SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/integration/desktop_assets_test.cpp
    LIBS crowns_desktop
    LABELS threads)

  # A text whose glyphs the atlas lacks, baked on the font cache's worker while the window
  # draws, in the software and the OpenGL renderer.
  crowns_test(desktop_font_swap_test
    SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/integration/desktop_font_swap_test.cpp
    LIBS crowns_desktop
    LABELS threads
    RESOURCE_LOCK xvfb)
  target_include_directories(desktop_font_swap_test PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/fixtures/desktop
                             ${CMAKE_CURRENT_SOURCE_DIR})

  crowns_test(desktop_window_test
    SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/integration/desktop_window_test.cpp
            ${CMAKE_CURRENT_SOURCE_DIR}/support/x_client.cpp
    LIBS crowns_desktop
    RESOURCE_LOCK xvfb)
  target_include_directories(desktop_window_test PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/fixtures/desktop
                             ${CMAKE_CURRENT_SOURCE_DIR})
  target_compile_definitions(desktop_window_test PRIVATE CROWNS_BINARY="$<TARGET_FILE:crowns>")
  # Another X client moves the pointer while the window waits.
  find_package(X11 REQUIRED)
  target_link_libraries(desktop_window_test PRIVATE X11::X11)
  add_dependencies(desktop_window_test crowns)

  # The title screen's panels in a window on a 1080x1920 screen.
  crowns_test(title_window_test
    SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/integration/title_window_test.cpp
    LIBS crowns_desktop
    RESOURCE_LOCK xvfb)
  target_include_directories(title_window_test PRIVATE ${CMAKE_CURRENT_SOURCE_DIR})

  # Every panel of both scenes at 540x960 and 1080x1920: overlap, overflow and contrast.
  crowns_test(layout_check_test
    SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/integration/layout_check_test.cpp
    LIBS crowns_desktop
    RESOURCE_LOCK xvfb)
  target_include_directories(layout_check_test PRIVATE ${CMAKE_CURRENT_SOURCE_DIR})

  # A display that does not answer is no display: SDL's offscreen fallback is refused
  # unless SDL_VIDEODRIVER asks for it. (SDL's video keeps some D-Bus memory to the end.)
  set(sdl_lsan LSAN_OPTIONS=suppressions=${CMAKE_CURRENT_SOURCE_DIR}/fixtures/lsan_sdl_video.supp)
  add_test(NAME desktop.display_unreachable
           COMMAND env -u WAYLAND_DISPLAY -u SDL_VIDEODRIVER DISPLAY=:12345 ${sdl_lsan}
                   ${CMAKE_CURRENT_SOURCE_DIR}/e2e/check_run.sh 1 "the display ($DISPLAY :12345) cannot be reached" --
                   $<TARGET_FILE:crowns> --display-check)
  add_test(NAME desktop.display_offscreen_asked_for
           COMMAND env -u WAYLAND_DISPLAY DISPLAY=:12345 SDL_VIDEODRIVER=offscreen ${sdl_lsan}
                   ${CMAKE_CURRENT_SOURCE_DIR}/e2e/check_run.sh 0 "a window can open" --
                   $<TARGET_FILE:crowns> --display-check)
  # Trying the display brings in SDL's X11 and D-Bus libraries, which keep an allocation to
  # the end of the process, as in the window tests: no leak report for these two runs.
  set_tests_properties(desktop.display_unreachable desktop.display_offscreen_asked_for PROPERTIES
    ENVIRONMENT_MODIFICATION "ASAN_OPTIONS=string_append::detect_leaks=0")
endif()
