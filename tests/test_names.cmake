# Fails when a test's name carries a dump of its parameter, which would fill
# every line of ctest's output: parameterised cases are named by their name
# generators, and gtest_discover_tests is told to keep values out of names.
execute_process(COMMAND ${CMAKE_CTEST_COMMAND} --test-dir ${BUILD_DIR} -N
  OUTPUT_VARIABLE listing RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "ctest -N failed (${status})")
endif()
string(REGEX MATCHALL "[^\n]*(GetParam|TypeParam|  # )[^\n]*" dumps "${listing}")
if(dumps)
  list(JOIN dumps "\n" shown)
  message(FATAL_ERROR "test names with parameter dumps:\n${shown}")
endif()
string(REGEX MATCHALL "Test +#[0-9]+:" tests "${listing}")
list(LENGTH tests count)
if(count EQUAL 0)
  message(FATAL_ERROR "no tests listed")
endif()
