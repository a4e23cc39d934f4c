# Fails unless the DLL LIBRARY exports exactly the names EXPORTS, in the
# byte order in which Windows looks names up, and imports from exactly the
# DLLs IMPORTS (no MinGW runtime DLL among them).
# Run with -DOBJDUMP=... -DLIBRARY=... -DEXPORTS=a;b -DIMPORTS=x;y.
execute_process(COMMAND ${OBJDUMP} -p ${LIBRARY} OUTPUT_VARIABLE dump RESULT_VARIABLE result)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "${OBJDUMP} failed on ${LIBRARY}")
endif()

string(REGEX MATCH "\\[Ordinal/Name Pointer\\] Table\n([^\n]+\n)*" table "${dump}")
string(REGEX MATCHALL "\\[ *[0-9]+\\] [^\n]+" entries "${table}")
set(exported "")
foreach(entry ${entries})
  string(REGEX REPLACE "^\\[ *[0-9]+\\] " "" name "${entry}")
  list(APPEND exported "${name}")
endforeach()

string(REGEX MATCHALL "DLL Name: [^\n]+" dll_lines "${dump}")
set(imported "")
foreach(line ${dll_lines})
  string(REGEX REPLACE "^DLL Name: " "" name "${line}")
  string(TOLOWER "${name}" name)
  list(APPEND imported "${name}")
endforeach()

function(expect_names what actual expected)
  list(SORT actual)
  list(SORT expected)
  if(NOT actual STREQUAL expected)
    message(FATAL_ERROR "${what} ${LIBRARY}:\n  ${actual}\nexpected:\n  ${expected}")
  endif()
endfunction()

set(sorted ${exported})
list(SORT sorted)
if(NOT sorted STREQUAL exported)
  message(FATAL_ERROR "export names of ${LIBRARY} out of order:\n  ${exported}")
endif()

string(TOLOWER "${IMPORTS}" IMPORTS)
expect_names("exports of" "${exported}" "${EXPORTS}")
expect_names("DLLs imported by" "${imported}" "${IMPORTS}")
