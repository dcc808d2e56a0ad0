# The include check (tests/tools/include_check.cmake): the tree keeps its layering, and the
# check itself fails on a tree that does not (tests/fixtures/layering, one wrong include of
# each kind it must catch, beside allowed ones it must let through).
set(CROWNS_INCLUDE_CHECK ${CMAKE_CURRENT_SOURCE_DIR}/tools/include_check.cmake)
add_test(NAME layering.includes
         COMMAND ${CMAKE_COMMAND} -DROOT=${CMAKE_SOURCE_DIR} -P ${CROWNS_INCLUDE_CHECK})
add_test(NAME layering.catches_bad_includes
         COMMAND ${CMAKE_COMMAND} -DROOT=${CMAKE_CURRENT_SOURCE_DIR}/fixtures/layering -P ${CROWNS_INCLUDE_CHECK})
# Passes only on the five faults, in the order the check reads the files, and no others.
set_tests_properties(layering.catches_bad_includes PROPERTIES PASS_REGULAR_EXPRESSION
  "src/app/main/links.cpp: app/main/ may not include \"app/app.hpp\"\nsrc/engine/engine.cpp: engine/ may not include \"app/models.hpp\"\nsrc/frontend/desktop/window.hpp: frontend/desktop/ may not include \"frontend/headless/driver.hpp\"\nsrc/frontend/headless/driver.cpp: frontend/headless/ may not include \"frontend/desktop/scene_view.hpp\"\nsrc/wire/client.cpp: wire/ may not include \"engine/log.hpp\"\n.*include_check: 5 include\\(s\\) against the layering")
