# Test registration shared by every folder.
#
#   ltn_add_display_test(<name> COMMAND <cmd> [<arg>...]
#     [LABELS <label>...] [TIMEOUT <seconds>] [ENVIRONMENT <VAR=value>...])
#
# Runs the command with an X server and a session bus of its own
# (tests/harness/display-session), so display tests run side by side under
# ctest -j. Every such test carries the label "display"; `make check` leaves
# them out. Without Xvfb or dbus-run-session the test is not registered.
#
# Labels in use: "display" (needs an X server), "e2e" (the real host runs an
# application), "js" (page scripts under Node), "files" (checks files or
# configuration only: run once, not again under the sanitizers), and each
# plugin folder's name for its own tests and the e2e applications that use it.

find_program(LTN_XVFB Xvfb)
find_program(LTN_DBUS_RUN_SESSION dbus-run-session)
set(LTN_DISPLAY_SESSION ${PROJECT_SOURCE_DIR}/tests/harness/display-session)
if(BUILD_TESTING AND NOT (LTN_XVFB AND LTN_DBUS_RUN_SESSION))
  message(STATUS "Xvfb or dbus-run-session missing: tests that need a display are left out")
endif()

function(ltn_add_display_test name)
  cmake_parse_arguments(ARG "" "TIMEOUT" "COMMAND;LABELS;ENVIRONMENT" ${ARGN})
  if(NOT (LTN_XVFB AND LTN_DBUS_RUN_SESSION))
    return()
  endif()
  add_test(NAME ${name} COMMAND ${LTN_DISPLAY_SESSION} ${ARG_COMMAND})
  set_tests_properties(${name} PROPERTIES LABELS "display;${ARG_LABELS}")
  if(ARG_TIMEOUT)
    set_tests_properties(${name} PROPERTIES TIMEOUT ${ARG_TIMEOUT})
  endif()
  if(ARG_ENVIRONMENT)
    set_tests_properties(${name} PROPERTIES ENVIRONMENT "${ARG_ENVIRONMENT}")
  endif()
endfunction()

# The plugin (its label: the ltn_add_plugin name) of every class config.xml
# text maps, from the classes ltn_add_plugin registered.
function(ltn_plugin_labels_of_config config_text out)
  get_property(entries GLOBAL PROPERTY LTN_PLUGIN_ENTRIES)
  set(labels "")
  string(REGEX MATCHALL "value=\"[A-Za-z0-9_]+\"" values "${config_text}")
  foreach(value ${values})
    string(REGEX REPLACE "value=\"([A-Za-z0-9_]+)\"" "\\1" class "${value}")
    foreach(entry ${entries})
      if(entry MATCHES "^${class}\\|[^|]*\\|[^|]*\\|([^|]+)$")
        list(APPEND labels ${CMAKE_MATCH_1})
      endif()
    endforeach()
  endforeach()
  list(REMOVE_DUPLICATES labels)
  set(${out} ${labels} PARENT_SCOPE)
endfunction()
