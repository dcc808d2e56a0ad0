# The headless driver's frame figure, which the bad-network bench reads.
crowns_test(frames_test SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/unit/frames_test.cpp LIBS crowns_frontend)

# The dev server's address for the app's peers must be an address.
add_test(NAME devserver.app_bind_not_an_address
         COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/e2e/check_run.sh 2 "--app-bind must be a dotted IPv4 address" --
                 ${CROWNS_TEST_RUN} $<TARGET_FILE:crowns-devserver> --app-bind game.local)

# The bad-network bench's smoke: the clean link and a 20 s cut, each in two network
# namespaces of its own joined by vde2's switch and wire filter (bench/badnet). It checks
# only what must hold whatever the link does (signed in, every credited advert booked once, a
# withdrawal booked at most once); the figures are the bench's. Where namespaces or tap
# devices cannot be made it says SKIPPED and passes. Not in the cross build: the app and the
# dev server would run under the emulator inside the namespaces.
if(NOT CMAKE_CROSSCOMPILING)
  add_test(NAME e2e.badnet_smoke
           COMMAND ${CROWNS_SOURCE_ROOT}/bench/badnet --app $<TARGET_FILE:crowns>
                   --devserver $<TARGET_FILE:crowns-devserver> --profiles clean,cut20 --check)
  set_tests_properties(e2e.badnet_smoke PROPERTIES TIMEOUT 420 LABELS e2e)
endif()
