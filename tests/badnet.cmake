# The headless driver's frame figure, which the bad-network bench reads.
crowns_test(frames_test SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/unit/frames_test.cpp LIBS crowns_frontend)

# The dev server's address for the app's peers must be an address.
add_test(NAME devserver.app_bind_not_an_address
         COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/e2e/check_run.sh 2 "--app-bind must be a dotted IPv4 address" --
                 ${CROWNS_TEST_RUN} $<TARGET_FILE:crowns-devserver> --app-bind game.local)
