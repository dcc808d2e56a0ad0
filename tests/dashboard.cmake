# The dev server's dashboard in headless Chromium (Debian's chromium, from
# scripts/bootstrap --test): it loads without a script error, shows a player created through
# the API, refuses a browser's request without its token, and its forms change what the
# admin routes report; then the page with 1,000 players, whose render time it prints; and
# the ledger section against a fixture peer that answers the ledger's routes.
# Skipped (exit 77) where chromium is missing or cannot start. Screenshots are kept in
# output/dashboard_browser under this build folder.
find_package(Python3 COMPONENTS Interpreter)
if(Python3_Interpreter_FOUND)
  add_test(NAME dashboard.browser
           COMMAND ${Python3_EXECUTABLE} ${CMAKE_CURRENT_SOURCE_DIR}/dashboard/browser_check.py
                   --devserver $<TARGET_FILE:crowns-devserver>
                   --out ${CMAKE_CURRENT_BINARY_DIR}/output/dashboard_browser
                   --page ${CMAKE_SOURCE_DIR}/devserver/dashboard/index.html)
  set_tests_properties(dashboard.browser PROPERTIES SKIP_RETURN_CODE 77 LABELS threads TIMEOUT 180)
  if(CROWNS_TEST_ENV)
    set_tests_properties(dashboard.browser PROPERTIES ENVIRONMENT "${CROWNS_TEST_ENV}")
  endif()
endif()

crowns_test(admin_token_test SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/unit/admin_token_test.cpp LIBS crowns_devserver_core)

# Its routes on an admin server of the test's own.
crowns_test(dashboard_routes_test SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/integration/dashboard_routes_test.cpp
  LIBS crowns_devserver_http LABELS threads)
