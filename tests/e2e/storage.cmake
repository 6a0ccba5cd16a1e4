# Storage suites driven from Node (tests/e2e/storage/): the SQLite oracle
# against the sqlite3 program, the SIGKILL crash test, and runaway SQL.
if(NODE_PROGRAM AND XVFB_RUN AND DBUS_RUN_SESSION)
  find_program(SQLITE3_PROGRAM sqlite3)
  if(SQLITE3_PROGRAM)
    add_test(NAME e2e-sqlite-oracle
      COMMAND ${DBUS_RUN_SESSION} -- ${XVFB_RUN} -a -s "-screen 0 1280x1024x24 -noreset"
              ${NODE_PROGRAM} ${CMAKE_CURRENT_LIST_DIR}/storage/oracle.mjs $<TARGET_FILE:lanthorn>)
    set_tests_properties(e2e-sqlite-oracle PROPERTIES TIMEOUT 300 LABELS e2e)

    add_test(NAME e2e-storage-crash
      COMMAND ${DBUS_RUN_SESSION} -- ${XVFB_RUN} -a -s "-screen 0 1280x1024x24 -noreset"
              ${NODE_PROGRAM} ${CMAKE_CURRENT_LIST_DIR}/storage/crash.mjs $<TARGET_FILE:lanthorn> 50)
    set_tests_properties(e2e-storage-crash PROPERTIES TIMEOUT 900 LABELS e2e)
  endif()
  add_test(NAME e2e-sqlite-runaway
    COMMAND ${DBUS_RUN_SESSION} -- ${XVFB_RUN} -a -s "-screen 0 1280x1024x24 -noreset"
            ${NODE_PROGRAM} ${CMAKE_CURRENT_LIST_DIR}/storage/runaway.mjs $<TARGET_FILE:lanthorn>)
  set_tests_properties(e2e-sqlite-runaway PROPERTIES TIMEOUT 300 LABELS e2e)
endif()
