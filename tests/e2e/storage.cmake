# Storage suites driven from Node (tests/e2e/storage/): the SQLite oracle
# against the sqlite3 program, the SIGKILL crash test, and runaway SQL.
if(NODE_PROGRAM)
  find_program(SQLITE3_PROGRAM sqlite3)
  if(SQLITE3_PROGRAM)
    ltn_add_display_test(e2e-sqlite-oracle
      COMMAND ${NODE_PROGRAM} ${CMAKE_CURRENT_LIST_DIR}/storage/oracle.mjs $<TARGET_FILE:lanthorn>
      LABELS e2e sqlite TIMEOUT 300)
    ltn_add_display_test(e2e-storage-crash
      COMMAND ${NODE_PROGRAM} ${CMAKE_CURRENT_LIST_DIR}/storage/crash.mjs $<TARGET_FILE:lanthorn> 50
      LABELS e2e sqlite nativestorage TIMEOUT 300)
  endif()
  ltn_add_display_test(e2e-sqlite-runaway
    COMMAND ${NODE_PROGRAM} ${CMAKE_CURRENT_LIST_DIR}/storage/runaway.mjs $<TARGET_FILE:lanthorn>
    LABELS e2e sqlite nativestorage TIMEOUT 300)
endif()
