# The library's export list has one definition, collector/orzu/orzu.def:
# each line under EXPORTS is a plain name, or a Microsoft name = the
# Itanium name it aliases. The export checks of both platforms read it.
#
# orzu_exports(WINDOWS_VAR LINUX_VAR): the names that orzu.dll and
# liborzu.so export.
function(orzu_exports windows_var linux_var)
  file(STRINGS ${PROJECT_SOURCE_DIR}/collector/orzu/orzu.def lines)
  set(in_exports OFF)
  set(windows "")
  set(linux "")
  foreach(line IN LISTS lines)
    string(STRIP "${line}" line)
    if(line STREQUAL "" OR line MATCHES "^;")
      continue()
    elseif(line STREQUAL "EXPORTS")
      set(in_exports ON)
    elseif(in_exports AND line MATCHES "^\"([^\"]+)\" *= *([A-Za-z0-9_]+)$")
      list(APPEND windows "${CMAKE_MATCH_1}")
      list(APPEND linux "${CMAKE_MATCH_2}")
    elseif(in_exports AND line MATCHES "^([A-Za-z0-9_]+)$")
      list(APPEND windows "${CMAKE_MATCH_1}")
      list(APPEND linux "${CMAKE_MATCH_1}")
    elseif(in_exports)
      message(FATAL_ERROR "orzu.def: cannot read the export line: ${line}")
    endif()
  endforeach()
  set(${windows_var} "${windows}" PARENT_SCOPE)
  set(${linux_var} "${linux}" PARENT_SCOPE)
endfunction()
