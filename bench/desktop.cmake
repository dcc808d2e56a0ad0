# The idle desktop window under Xvfb: CPU time of the whole process over 20 s.
# A plain program (not Google Benchmark): the figure is one whole-process measurement.
if(CROWNS_DESKTOP AND TARGET crowns_desktop)
  add_executable(crowns-bench-desktop-idle ${CMAKE_CURRENT_SOURCE_DIR}/desktop_idle.cpp)
  crowns_target_defaults(crowns-bench-desktop-idle)
  target_link_libraries(crowns-bench-desktop-idle PRIVATE crowns_desktop)
  # Runs itself under Xvfb as the window tests do (tests/support/xvfb_run.hpp).
  target_include_directories(crowns-bench-desktop-idle PRIVATE ${CMAKE_SOURCE_DIR}/tests)
endif()
