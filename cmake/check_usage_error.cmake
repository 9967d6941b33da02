# Runs PROGRAM with ARGS ("|"-separated) and requires a usage error: exit status 2, nothing on
# standard output and exactly one line on standard error that starts with "NAME: ".
string(REPLACE "|" ";" args "${ARGS}")
execute_process(COMMAND ${PROGRAM} ${args} RESULT_VARIABLE status OUTPUT_VARIABLE out
                ERROR_VARIABLE err)
if(NOT status EQUAL 2)
  message(FATAL_ERROR "exit status ${status}, expected 2; stderr: ${err}")
endif()
if(NOT out STREQUAL "")
  message(FATAL_ERROR "unexpected standard output: ${out}")
endif()
string(REGEX MATCHALL "\n" newlines "${err}")
list(LENGTH newlines lines)
if(NOT lines EQUAL 1 OR NOT err MATCHES "^${NAME}: [^\n]+\n$")
  message(FATAL_ERROR "expected one line on standard error, got: [${err}]")
endif()
message(STATUS "refused: ${err}")
