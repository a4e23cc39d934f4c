# cmake -DFROM=SOURCE -DTO=COPY -DKEEP=NAME -P OrzuCopyEvents.cmake: makes COPY
# hold what SOURCE holds. Files whose content is the source's are left alone,
# so that the images of folders that did not change stay current; files that
# SOURCE lacks are removed, except those named KEEP (what the build itself
# writes into the copy).
cmake_minimum_required(VERSION 3.16)
file(GLOB_RECURSE orzu_from RELATIVE ${FROM} LIST_DIRECTORIES false ${FROM}/*)
file(GLOB_RECURSE orzu_to RELATIVE ${TO} LIST_DIRECTORIES false ${TO}/*)
foreach(orzu_file IN LISTS orzu_to)
  get_filename_component(orzu_name ${orzu_file} NAME)
  if(NOT orzu_name STREQUAL KEEP AND NOT orzu_file IN_LIST orzu_from)
    file(REMOVE ${TO}/${orzu_file})
  endif()
endforeach()
# By content, not by time: an edit within the second of the last copy, or a
# file put back older, is a change all the same.
foreach(orzu_file IN LISTS orzu_from)
  configure_file(${FROM}/${orzu_file} ${TO}/${orzu_file} COPYONLY)
endforeach()
