# The idle desktop window under Xvfb: CPU time, wake-ups and memory of the whole process
# over 20 s, against two floors. A plain program (not Google Benchmark): the figure is one
# whole-process measurement.
if(CROWNS_DESKTOP AND TARGET crowns_desktop)
  # The floors: a program of its own, linking SDL2 and Dear ImGui (with its SDL backends)
  # and nothing of the app, so that it maps and holds only what such a window must.
  add_executable(crowns-window-floor ${CMAKE_CURRENT_SOURCE_DIR}/window_floor.cpp)
  crowns_target_defaults(crowns-window-floor)
  pkg_check_modules(CROWNS_FLOOR_STB REQUIRED IMPORTED_TARGET stb)
  target_link_libraries(crowns-window-floor PRIVATE crowns_imgui_backends PkgConfig::CROWNS_FLOOR_STB)

  add_executable(crowns-bench-desktop-idle ${CMAKE_CURRENT_SOURCE_DIR}/desktop_idle.cpp)
  crowns_target_defaults(crowns-bench-desktop-idle)
  target_link_libraries(crowns-bench-desktop-idle PRIVATE crowns_desktop)
  target_compile_definitions(crowns-bench-desktop-idle PRIVATE CROWNS_WINDOW_FLOOR="$<TARGET_FILE:crowns-window-floor>"
                             CROWNS_NETNS_SCRIPT="${CROWNS_SOURCE_ROOT}/tests/e2e/in_own_netns.sh")
  add_dependencies(crowns-bench-desktop-idle crowns-window-floor)
  # The main screen's rows sign in against the dev server (in a network namespace of its own).
  if(TARGET crowns-devserver)
    target_compile_definitions(crowns-bench-desktop-idle PRIVATE CROWNS_DEVSERVER="$<TARGET_FILE:crowns-devserver>")
    add_dependencies(crowns-bench-desktop-idle crowns-devserver)
  endif()
  # Runs itself under Xvfb as the window tests do (tests/support/xvfb_run.hpp).
  target_include_directories(crowns-bench-desktop-idle PRIVATE ${CMAKE_SOURCE_DIR}/tests)

  # The main thread's cost of glyphs baked on the font cache's worker and swapped in, against
  # frames that wait for a bake of their own, in the window under Xvfb.
  add_executable(crowns-bench-font-swap ${CMAKE_CURRENT_SOURCE_DIR}/font_swap.cpp)
  crowns_target_defaults(crowns-bench-font-swap)
  target_link_libraries(crowns-bench-font-swap PRIVATE crowns_desktop)
  target_include_directories(crowns-bench-font-swap PRIVATE ${CMAKE_SOURCE_DIR}/tests)
  target_compile_definitions(crowns-bench-font-swap PRIVATE CROWNS_SOURCE_ROOT="${CROWNS_SOURCE_ROOT}")

  # Frame times of a scripted main-screen session in the window, against the dev server.
  if(TARGET crowns-devserver)
    add_executable(crowns-bench-window-session ${CMAKE_CURRENT_SOURCE_DIR}/window_session.cpp)
    crowns_target_defaults(crowns-bench-window-session)
    target_link_libraries(crowns-bench-window-session PRIVATE crowns_desktop CURL::libcurl)
    target_include_directories(crowns-bench-window-session PRIVATE ${CMAKE_SOURCE_DIR}/tests)
    target_compile_definitions(crowns-bench-window-session PRIVATE CROWNS_SOURCE_ROOT="${CROWNS_SOURCE_ROOT}"
                               CROWNS_DEVSERVER="$<TARGET_FILE:crowns-devserver>")
    add_dependencies(crowns-bench-window-session crowns-devserver)
  endif()
endif()
