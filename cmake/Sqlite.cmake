# The pinned SQLite amalgamation fetched by tools/fetch-sqlite.sh.
set(QUORVEL_SQLITE_DIR ${CMAKE_SOURCE_DIR}/third_party/sqlite)
if(NOT EXISTS ${QUORVEL_SQLITE_DIR}/sqlite3.c)
  execute_process(COMMAND bash ${CMAKE_SOURCE_DIR}/tools/fetch-sqlite.sh RESULT_VARIABLE _rc)
  if(NOT _rc EQUAL 0)
    message(FATAL_ERROR "SQLite amalgamation missing; run scripts/setup.sh")
  endif()
endif()
add_library(quorvel_sqlite STATIC ${QUORVEL_SQLITE_DIR}/sqlite3.c)
target_include_directories(quorvel_sqlite SYSTEM PUBLIC ${QUORVEL_SQLITE_DIR})
target_compile_definitions(quorvel_sqlite PRIVATE
  SQLITE_THREADSAFE=1 SQLITE_OMIT_LOAD_EXTENSION SQLITE_DEFAULT_MEMSTATUS=0
  SQLITE_ENABLE_FTS5 SQLITE_USE_URI=1
  HAVE_LOCALTIME_R=1)  # date(..., 'localtime'): the reentrant call, no time-zone re-read per row
target_compile_options(quorvel_sqlite PRIVATE -w)
target_link_libraries(quorvel_sqlite PUBLIC Threads::Threads ${CMAKE_DL_LIBS} m)
