# pellan_test_batches(<out var> <program> <source>...): the test sources of one
# program compiled a few to a translation unit. A test file costs little beside
# the headers and templates it shares with its neighbours, so batching cuts the
# sanitized trees' build time by about three. The batch files include the tests
# by their path under tests/ (on every test program's include path), so that
# the compiler cache finds them again from another checkout. Helpers in a test
# file's anonymous namespace therefore need names of their own within a folder;
# helpers two files share belong in the folder's support/ or fixtures/ header.
set(PELLAN_TEST_BATCH_SIZE 8 CACHE STRING "Test sources per compiled batch (1: one per file)")

function(pellan_test_batches out program)
  if(PELLAN_TEST_BATCH_SIZE LESS_EQUAL 1)
    set(${out} ${ARGN} PARENT_SCOPE)
    return()
  endif()
  set(dir ${CMAKE_CURRENT_BINARY_DIR}/batches/${program})
  set(batches "")
  set(content "")
  set(count 0)
  set(index 0)
  set(folder "")
  # The test frameworks come first, before any file's using-directives.
  set(prelude "#include <gmock/gmock.h>\n#include <gtest/gtest.h>\n")
  set(sources ${ARGN})
  list(SORT sources)
  # A batch holds files of one folder only, so that a file added to a folder
  # changes the neighbours of that folder's files alone.
  foreach(source ${sources} "")
    get_filename_component(source_folder "${source}" DIRECTORY)
    if(count GREATER 0 AND (count EQUAL PELLAN_TEST_BATCH_SIZE OR NOT source_folder STREQUAL folder))
      file(CONFIGURE OUTPUT ${dir}/batch_${index}.cpp CONTENT "${prelude}${content}" @ONLY)
      list(APPEND batches ${dir}/batch_${index}.cpp)
      math(EXPR index "${index} + 1")
      set(content "")
      set(count 0)
    endif()
    if(source STREQUAL "")
      break()
    endif()
    set(folder "${source_folder}")
    file(RELATIVE_PATH relative ${CMAKE_CURRENT_SOURCE_DIR} ${source})
    string(APPEND content "#include \"${relative}\"\n")
    math(EXPR count "${count} + 1")
  endforeach()
  set(${out} ${batches} PARENT_SCOPE)
endfunction()
