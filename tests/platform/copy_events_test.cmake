# cmake -DSCRIPT=OrzuCopyEvents.cmake -DWORK=FOLDER -P copy_events_test.cmake:
# a copy of a folder of event files follows its source: an edited file, a
# new one and a removed one reach the copy, which keeps the image made in it.
cmake_minimum_required(VERSION 3.16)
set(from ${WORK}/from)
set(to ${WORK}/to)
file(REMOVE_RECURSE ${WORK})
file(WRITE ${from}/mapfile.csv "Family-model,Version,Filename,EventType\nGenuineIntel-6-55,v1,one,core\n")
file(WRITE ${from}/one/cache.json "[]")
file(WRITE ${from}/one/format/cpu/umask "config:8-15")

function(copy_events)
  execute_process(COMMAND ${CMAKE_COMMAND} -DFROM=${from} -DTO=${to} -DKEEP=catalogue.orzu-image -P ${SCRIPT}
    RESULT_VARIABLE result)
  if(NOT result EQUAL 0)
    message(FATAL_ERROR "the copy failed: ${result}")
  endif()
endfunction()

function(expect path text)
  if(NOT EXISTS ${path})
    message(FATAL_ERROR "${path} is missing")
  endif()
  file(READ ${path} held)
  if(NOT held STREQUAL text)
    message(FATAL_ERROR "${path} holds \"${held}\", not \"${text}\"")
  endif()
endfunction()

copy_events()
expect(${to}/one/format/cpu/umask "config:8-15")
file(WRITE ${to}/one/catalogue.orzu-image "image")

# An edit, a new row's folder and a file that leaves.
file(WRITE ${from}/mapfile.csv "Family-model,Version,Filename,EventType\nGenuineIntel-6-55,v1,two,core\n")
file(WRITE ${from}/two/cache.json "[{}]")
file(REMOVE ${from}/one/cache.json)
copy_events()
expect(${to}/mapfile.csv "Family-model,Version,Filename,EventType\nGenuineIntel-6-55,v1,two,core\n")
expect(${to}/two/cache.json "[{}]")
expect(${to}/one/catalogue.orzu-image "image")
if(EXISTS ${to}/one/cache.json)
  message(FATAL_ERROR "a file removed from the source stays in the copy")
endif()
file(REMOVE_RECURSE ${WORK})
