# The include check: which folder of the project may include which. Run as
#   cmake -DROOT=<a tree with src/ and devserver/> -P include_check.cmake
# It reads every source and header under ROOT/src and ROOT/devserver, takes each
# #include of a project header (quoted, or in angle brackets when its first folder is one
# of the project's), and fails, naming the file and the include, where the rules below do
# not let that file include it. A file under no rule fails too, so that a new folder gets
# a rule of its own.
#
# The layering, bottom to top:
#   engine/, wire/       include only themselves (the wire knows nothing of the runtime,
#                        the runtime nothing of the wire, and neither anything above them)
#   sdk/                 engine/
#   app/                 engine/, wire/, sdk/. Inside app/: its own top-level files (the
#                        models, settings, Library, the request convention, the state by
#                        name) and networking/ are for every screen; a screen (main/,
#                        title/, ads/, effects/) includes no other screen; app.hpp, which
#                        the front ends call, is for no file of app/ but app.cpp, the one
#                        place that includes every screen
#   frontend/            (its own top-level files: what both front ends share) app/ and
#                        below
#   frontend/headless/, frontend/desktop/
#                        the shared part and below, never each other
#   frontend/main/       the crowns executable: every front end
#   devserver/           wire/ and itself, never the app

cmake_minimum_required(VERSION 3.25)

if(NOT ROOT)
  message(FATAL_ERROR "include_check: give the tree as -DROOT=DIR")
endif()
get_filename_component(ROOT "${ROOT}" ABSOLUTE)

# A rule: the files it covers (a folder "dir/" or a file), what they may include ("dir/"
# anything below it, "dir/*" only the files directly in it, "path" that one file), and
# what they may not even so ("-": nothing), each list separated by commas. The longest
# matching rule wins.
set(below_app "engine/,wire/,sdk/")
set(app_common "app/*,app/networking/,${below_app}")
set(rules
  "engine/" "engine/" "-"
  "wire/" "wire/" "-"
  "sdk/" "sdk/,engine/" "-"
  "app/" "app/*,${below_app}" "app/app.hpp"
  "app/app.cpp" "app/,${below_app}" "-"
  "app/networking/" "${app_common}" "app/app.hpp"
  "app/main/" "app/main/,${app_common}" "app/app.hpp"
  "app/title/" "app/title/,${app_common}" "app/app.hpp"
  "app/ads/" "app/ads/,${app_common}" "app/app.hpp"
  "app/effects/" "app/effects/,${app_common}" "app/app.hpp"
  "frontend/" "frontend/*,app/,${below_app}" "-"
  "frontend/headless/" "frontend/headless/,frontend/*,app/,${below_app}" "-"
  "frontend/desktop/" "frontend/desktop/,frontend/*,app/,${below_app}" "-"
  "frontend/main/" "frontend/,app/,${below_app}" "-"
  "devserver/" "devserver/,wire/" "-")
set(project_folders engine wire sdk app frontend devserver)

# Whether `path` is one of `patterns` (as above).
function(path_matches path patterns result)
  foreach(p IN LISTS patterns)
    if(p MATCHES "^(.*/)\\*$")
      set(dir "${CMAKE_MATCH_1}")
      string(LENGTH "${dir}" n)
      string(SUBSTRING "${path}" 0 ${n} head)
      string(SUBSTRING "${path}" ${n} -1 rest)
      if(head STREQUAL dir AND NOT rest MATCHES "/")
        set(${result} TRUE PARENT_SCOPE)
        return()
      endif()
    elseif(p MATCHES "/$")
      string(LENGTH "${p}" n)
      string(SUBSTRING "${path}" 0 ${n} head)
      if(head STREQUAL p)
        set(${result} TRUE PARENT_SCOPE)
        return()
      endif()
    elseif(path STREQUAL p)
      set(${result} TRUE PARENT_SCOPE)
      return()
    endif()
  endforeach()
  set(${result} FALSE PARENT_SCOPE)
endfunction()

file(GLOB_RECURSE files RELATIVE "${ROOT}" LIST_DIRECTORIES false
     "${ROOT}/src/*.hpp" "${ROOT}/src/*.cpp" "${ROOT}/src/*.h"
     "${ROOT}/devserver/*.hpp" "${ROOT}/devserver/*.cpp" "${ROOT}/devserver/*.h")
list(SORT files)
if(NOT files)
  message(FATAL_ERROR "include_check: no source under ${ROOT}/src or ${ROOT}/devserver")
endif()
list(LENGTH rules rule_words)
math(EXPR last_rule "${rule_words} / 3 - 1")

set(faults 0)
set(checked 0)
foreach(file IN LISTS files)
  # Paths as the includes name them: below src/ ("engine/engine.hpp"), or devserver/...
  string(REGEX REPLACE "^src/" "" name "${file}")
  # The rule of the longest matching folder or file.
  set(best -1)
  set(best_length 0)
  foreach(i RANGE ${last_rule})
    math(EXPR at "${i} * 3")
    list(GET rules ${at} covers)
    path_matches("${name}" "${covers}" hit)
    string(LENGTH "${covers}" n)
    if(hit AND n GREATER best_length)
      set(best ${i})
      set(best_length ${n})
    endif()
  endforeach()
  if(best LESS 0)
    message("${file}: no rule says what this folder may include (tests/tools/include_check.cmake)")
    math(EXPR faults "${faults} + 1")
    continue()
  endif()
  math(EXPR at "${best} * 3")
  list(GET rules ${at} covers)
  math(EXPR at "${at} + 1")
  list(GET rules ${at} allowed)
  string(REPLACE "," ";" allowed "${allowed}")
  math(EXPR at "${at} + 1")
  list(GET rules ${at} denied)
  string(REPLACE "," ";" denied "${denied}")

  file(STRINGS "${ROOT}/${file}" lines REGEX "^[ \t]*#[ \t]*include[ \t]*[\"<]")
  foreach(line IN LISTS lines)
    if(line MATCHES "#[ \t]*include[ \t]*\"([^\"]+)\"")
      set(target "${CMAKE_MATCH_1}")
    elseif(line MATCHES "#[ \t]*include[ \t]*<([^>]+)>")
      set(target "${CMAKE_MATCH_1}")
      string(REGEX MATCH "^[^/]+" first "${target}")
      if(NOT first IN_LIST project_folders OR NOT target MATCHES "/")
        continue()
      endif()
    else()
      continue()
    endif()
    # A header beside the file, named without its folder.
    if(NOT target MATCHES "/")
      get_filename_component(dir "${name}" DIRECTORY)
      set(target "${dir}/${target}")
    endif()
    math(EXPR checked "${checked} + 1")
    path_matches("${target}" "${allowed}" ok)
    path_matches("${target}" "${denied}" refused)
    if(NOT ok OR refused)
      message("${file}: ${covers} may not include \"${target}\"")
      math(EXPR faults "${faults} + 1")
    endif()
  endforeach()
endforeach()

list(LENGTH files file_count)
if(faults GREATER 0)
  message(FATAL_ERROR "include_check: ${faults} include(s) against the layering, in ${file_count} files")
endif()
message("include_check: ${checked} includes in ${file_count} files keep the layering")
