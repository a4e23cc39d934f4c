# Fails when a shared library or program of the build carries DT_RUNPATH, or
# has a run path entry that is empty or relative. DT_RUNPATH is searched
# after LD_LIBRARY_PATH, so a relative or empty LD_LIBRARY_PATH entry would
# come first; an empty or relative run path entry means the current
# directory itself. Run with -DREADELF=... -DFOLDER=...
file(GLOB binaries ${FOLDER}/*.so ${FOLDER}/orzu ${FOLDER}/tests/* ${FOLDER}/tests/e2e/libs/*.so)
set(checked 0)
foreach(binary ${binaries})
  if(IS_DIRECTORY ${binary})
    continue()
  endif()
  execute_process(COMMAND ${READELF} -d ${binary} OUTPUT_VARIABLE dynamic ERROR_QUIET RESULT_VARIABLE result)
  if(NOT result EQUAL 0 OR NOT dynamic MATCHES "Dynamic section")
    continue()  # not an ELF file, or a static one
  endif()
  math(EXPR checked "${checked} + 1")
  string(REGEX MATCHALL "\\((RUNPATH|RPATH)\\)[^[\n]*\\[[^]\n]*\\]" tags "${dynamic}")
  foreach(tag ${tags})
    string(REGEX MATCH "^\\((RUNPATH|RPATH)\\)[^[]*\\[([^]]*)\\]" found "${tag}")
    set(kind "${CMAKE_MATCH_1}")
    set(path "${CMAKE_MATCH_2}")
    if(kind STREQUAL "RUNPATH")
      message(SEND_ERROR "${binary}: carries DT_RUNPATH \"${path}\"; run paths must be DT_RPATH")
    endif()
    # Sentinels around the list keep a leading or trailing empty entry.
    string(REPLACE ":" ";" entries "x${path}x")
    foreach(entry IN LISTS entries)
      string(REGEX REPLACE "^x|x$" "" entry "${entry}")
      if(entry STREQUAL "" OR NOT entry MATCHES "^(/|\\$ORIGIN)")
        message(SEND_ERROR "${binary}: run path \"${path}\" has the entry \"${entry}\"")
      endif()
    endforeach()
  endforeach()
endforeach()
if(checked EQUAL 0)
  message(SEND_ERROR "no ELF file found in ${FOLDER}")
endif()
