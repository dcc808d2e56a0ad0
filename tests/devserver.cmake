# The dev server's game slots and admin interface, run in the test process on free ports;
# and the two executables (crowns-devserver, crowns-wire) run as processes.
crowns_test(devserver_game_test
  SOURCES integration/devserver_game_test.cpp
  LIBS crowns_devserver_core
  LABELS threads)

crowns_test(devserver_process_test
  SOURCES integration/devserver_process_test.cpp
  LIBS crowns_wire crowns_devserver_core
  LABELS threads)
add_dependencies(devserver_process_test crowns-devserver crowns-wire)
target_compile_definitions(devserver_process_test PRIVATE
  CROWNS_DEVSERVER_EXE="$<TARGET_FILE:crowns-devserver>" CROWNS_WIRE_EXE="$<TARGET_FILE:crowns-wire>")

# The ad networks' signed callbacks and the ledger's joins, over one account file.
crowns_test(devserver_s2s_test
  SOURCES integration/devserver_s2s_test.cpp
  LIBS crowns_devserver_core)
