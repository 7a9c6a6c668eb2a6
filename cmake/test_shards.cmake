# Writes the CTest file that runs a GoogleTest binary in shards of about
# TESTS_PER_SHARD tests, each shard one process. A sanitized test binary
# spends seconds of CPU before its first test (registering its globals, and
# the leak check at exit), so one process per test made that start-up most of
# the suite's time on a small machine.
#
# Called after each link with TEST_BINARY, CTEST_FILE, TESTS_PER_SHARD,
# TEST_PREFIX and TEST_ENVIRONMENT (a ;-list, given with | as separator).

execute_process(
  COMMAND "${TEST_BINARY}" --gtest_list_tests
  OUTPUT_VARIABLE listing
  RESULT_VARIABLE status
  TIMEOUT 600)
if(NOT status EQUAL 0)
  file(REMOVE "${CTEST_FILE}")
  message(FATAL_ERROR "${TEST_BINARY} --gtest_list_tests failed (${status}):\n${listing}")
endif()

# Test names are the indented lines; disabled ones never run.
string(REGEX MATCHALL "\n  [^\n]+" names "\n${listing}")
list(FILTER names EXCLUDE REGEX "^\n  DISABLED_")
list(LENGTH names count)
math(EXPR shards "(${count} + ${TESTS_PER_SHARD} - 1) / ${TESTS_PER_SHARD}")
if(shards EQUAL 0)
  set(shards 1)
endif()

string(REPLACE "|" ";" environment "${TEST_ENVIRONMENT}")
set(content "")
math(EXPR last "${shards} - 1")
foreach(index RANGE ${last})
  math(EXPR number "${index} + 1")
  set(name "${TEST_PREFIX}_${number}of${shards}")
  string(APPEND content
         "add_test([=[${name}]=] [=[${TEST_BINARY}]=])\n"
         "set_tests_properties([=[${name}]=] PROPERTIES ENVIRONMENT [=[GTEST_TOTAL_SHARDS=${shards};"
         "GTEST_SHARD_INDEX=${index};${environment}]=])\n")
endforeach()
file(WRITE "${CTEST_FILE}" "${content}")
