crowns_test(models_test SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/unit/models_test.cpp LIBS crowns_app)
crowns_test(outbox_test SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/unit/outbox_test.cpp LIBS crowns_app)
crowns_test(script_test SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/unit/script_test.cpp LIBS crowns_frontend)
crowns_test(net_settings_test SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/unit/net_settings_test.cpp LIBS crowns_app)
crowns_test(request_test SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/unit/request_test.cpp LIBS crowns_app)

# The app as a user runs it: start-up, a scenario, and the start-up errors.
set(CHECK ${CMAKE_CURRENT_SOURCE_DIR}/e2e/check_run.sh)
set(FIX ${CMAKE_CURRENT_SOURCE_DIR}/fixtures)
# Each run keeps its preferences and log in a data directory of its own.
set(APP ${CROWNS_TEST_RUN} $<TARGET_FILE:crowns> --headless --data-dir ${CMAKE_CURRENT_BINARY_DIR}/e2e-data)
add_test(NAME e2e.title_start COMMAND ${CHECK} 0 "\"Data.server_port\":0" --
         ${APP}/title_start --script ${CMAKE_CURRENT_SOURCE_DIR}/e2e/title_start.scn)
add_test(NAME e2e.unknown_script_command COMMAND ${CHECK} 2 "bad_command.scn:2: unknown command \"wiggle\"" --
         ${APP}/unknown_script_command --script ${FIX}/bad_command.scn)
add_test(NAME e2e.malformed_settings COMMAND ${CHECK} 2 "malformed.toml:3" --
         ${APP}/malformed_settings --config ${FIX}/malformed.toml --script ${CMAKE_CURRENT_SOURCE_DIR}/e2e/title_start.scn)
add_test(NAME e2e.missing_setting COMMAND ${CHECK} 2 "\"net.max_frame_bytes\"" --
         ${APP}/missing_setting --config ${FIX}/missing_key.toml --script ${CMAKE_CURRENT_SOURCE_DIR}/e2e/title_start.scn)
# Settings that name no usable address stop start-up, naming the key.
set(WITH_SETTING ${CMAKE_CURRENT_SOURCE_DIR}/e2e/with_setting.sh ${CROWNS_SOURCE_ROOT}/config/settings.toml)
foreach(bad "api|\"not a url\"|hosts.api" "api|\"http://127.0.0.1:18080/?x=1\"|hosts.api"
            "game_server|\"game.local\"|hosts.game_server" "max_frame_delta|0|engine.max_frame_delta")
  string(REPLACE "|" ";" bad "${bad}")
  list(GET bad 0 leaf)
  list(GET bad 1 value)
  list(GET bad 2 key)
  string(MAKE_C_IDENTIFIER "${key}_${value}" id)
  add_test(NAME e2e.bad_setting.${id} COMMAND ${CHECK} 2 "\"${key}\"" -- ${WITH_SETTING} ${leaf} ${value} --
           ${APP}/bad_setting --script ${CMAKE_CURRENT_SOURCE_DIR}/e2e/title_start.scn)
endforeach()
add_test(NAME e2e.unknown_layout_kind COMMAND ${CHECK} 2 "object \"versionNumber\": unknown widget kind or key \"sparkle\"" --
         ${APP}/unknown_layout_kind --assets ${FIX}/bad_assets --script ${CMAKE_CURRENT_SOURCE_DIR}/e2e/title_start.scn)
add_test(NAME e2e.help COMMAND ${CHECK} 0 "--time-scale" -- ${CROWNS_TEST_RUN} $<TARGET_FILE:crowns> --help)
add_test(NAME e2e.time_scale_zero COMMAND ${CHECK} 2 "--time-scale: must be greater than 0" --
         ${APP}/time_scale_zero --time-scale 0 --script ${CMAKE_CURRENT_SOURCE_DIR}/e2e/title_start.scn)
add_test(NAME e2e.data_dir_not_writable COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/e2e/not_writable.sh
         $<TARGET_FILE:crowns> ${CMAKE_CURRENT_SOURCE_DIR}/e2e/title_start.scn)
set_tests_properties(e2e.data_dir_not_writable PROPERTIES SKIP_RETURN_CODE 77)

# Sign-in scenarios against a fresh dev server. The slots use the fixed game ports, so each
# runs in a network namespace of its own (or, where there is none, under the "game_slots"
# lock); the HTTP hosts take free ports.
file(GLOB CROWNS_E2E_PLANS CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/e2e/*.plan)
foreach(plan ${CROWNS_E2E_PLANS})
  get_filename_component(plan_name ${plan} NAME_WE)
  # A plan that opens the window needs the desktop front end (not built for aarch64).
  if(plan_name MATCHES "window" AND NOT TARGET crowns_desktop)
    continue()
  endif()
  add_test(NAME e2e.${plan_name}
           COMMAND ${CROWNS_OWN_NETNS} ${CMAKE_CURRENT_SOURCE_DIR}/e2e/with_devserver.sh
                   $<TARGET_FILE:crowns-devserver> $<TARGET_FILE:crowns>
                   ${CROWNS_SOURCE_ROOT}/config/settings.toml ${plan})
  set_tests_properties(e2e.${plan_name} PROPERTIES TIMEOUT 120 LABELS e2e
                       ENVIRONMENT CROWNS_NODE_MODULES=${CMAKE_SOURCE_DIR}/build/npm/node_modules)
  # A plan named "..._server" runs the stand-ins and the dev server in server mode.
  if(plan_name MATCHES "_server$")
    set_property(TEST e2e.${plan_name} APPEND PROPERTY ENVIRONMENT CROWNS_E2E_ADS_MODE=server)
  endif()
  crowns_fixed_ports(e2e.${plan_name})
  # A plan that opens the window also takes the X servers' lock.
  if(plan_name MATCHES "window")
    set_property(TEST e2e.${plan_name} APPEND PROPERTY RESOURCE_LOCK xvfb)
  endif()
endforeach()

# The README's scenario example, taken from README.md as it stands, against a fresh dev server.
add_test(NAME e2e.readme_example
         COMMAND ${CROWNS_OWN_NETNS} ${CMAKE_CURRENT_SOURCE_DIR}/e2e/readme_example.sh ${CROWNS_SOURCE_ROOT}/README.md
                 ${CMAKE_CURRENT_SOURCE_DIR}/e2e/with_devserver.sh $<TARGET_FILE:crowns-devserver>
                 $<TARGET_FILE:crowns> ${CROWNS_SOURCE_ROOT}/config/settings.toml)
set_tests_properties(e2e.readme_example PROPERTIES TIMEOUT 120 LABELS e2e)
crowns_fixed_ports(e2e.readme_example)
# ./run checks its own options before it builds or starts anything.
add_test(NAME e2e.run_unknown_option COMMAND ${CHECK} 2 "./run: unknown option \"--headles\" (see ./run --help)" --
         ${CROWNS_SOURCE_ROOT}/run --headles)
crowns_test(settings_test SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/unit/settings_test.cpp LIBS crowns_app)
