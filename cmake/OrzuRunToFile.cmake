# Runs TOOL with ARGUMENTS (a list separated by spaces) and writes what it
# prints to OUTPUT: cmake -DTOOL=... -DARGUMENTS=... -DOUTPUT=... -P this.
separate_arguments(arguments UNIX_COMMAND "${ARGUMENTS}")
execute_process(COMMAND "${TOOL}" ${arguments} OUTPUT_FILE "${OUTPUT}" RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  file(REMOVE "${OUTPUT}")
  message(FATAL_ERROR "${TOOL} ${ARGUMENTS} failed: ${status}")
endif()
