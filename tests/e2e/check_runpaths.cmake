# Fails when a shared library or program in FOLDER has a run path entry that
# is empty or relative: the loader would take it from the current directory.
# Run with -DREADELF=... -DFOLDER=...
file(GLOB binaries ${FOLDER}/*.so ${FOLDER}/orzu)
foreach(binary ${binaries})
  execute_process(COMMAND ${READELF} -d ${binary} OUTPUT_VARIABLE dynamic ERROR_QUIET RESULT_VARIABLE result)
  if(NOT result EQUAL 0)
    continue()  # not an ELF file
  endif()
  string(REGEX MATCH "(RUNPATH|RPATH)[^[]*\\[([^]]*)\\]" found "${dynamic}")
  if(NOT found)
    continue()
  endif()
  set(path "${CMAKE_MATCH_2}")
  string(REPLACE ":" ";" entries "x${path}x")
  foreach(entry ${entries})
    string(REGEX REPLACE "^x|x$" "" entry "${entry}")
    if(entry STREQUAL "" OR NOT entry MATCHES "^(/|\\$ORIGIN)")
      message(SEND_ERROR "${binary}: run path \"${path}\" has the entry \"${entry}\"")
    endif()
  endforeach()
endforeach()
