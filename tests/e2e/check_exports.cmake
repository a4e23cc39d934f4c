# Fails unless LIBRARY exports exactly the operations of the public header:
# thirteen plain names and the two C++ names. Run with -DNM=... -DLIBRARY=...
execute_process(COMMAND ${NM} -D --defined-only ${LIBRARY}
                OUTPUT_VARIABLE symbols RESULT_VARIABLE result)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "${NM} failed on ${LIBRARY}")
endif()
string(REGEX MATCHALL "[^\n]+" lines "${symbols}")
set(exported "")
foreach(line ${lines})
  string(REGEX REPLACE "^[0-9a-fA-F]+ [A-Za-z] " "" name "${line}")
  list(APPEND exported ${name})
endforeach()
list(SORT exported)
set(expected
  ORZU_check_event_exists ORZU_close ORZU_get_em_max_groups_number
  ORZU_get_event_attribute_value_string ORZU_get_event_modifiers ORZU_get_events_with_option
  ORZU_get_help_info ORZU_get_pmu_list ORZU_get_processor_event_object_name_using_cpu_type
  ORZU_get_run_info_for_events ORZU_get_sample_after_value ORZU_open ORZU_set_platform_environment
  _Z16ORZU_get_versionPjS_ _Z18ORZU_free_pmu_listPvP5A_PMUPj)
list(SORT expected)
if(NOT exported STREQUAL expected)
  message(FATAL_ERROR "exports of ${LIBRARY}:\n  ${exported}\nexpected:\n  ${expected}")
endif()
