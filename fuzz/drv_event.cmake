# The specification parser under libFuzzer, with its own instrumented copy
# of the parser's sources.
get_target_property(drv_event_fuzz_sources orzu_drv_event SOURCES)
get_target_property(drv_event_fuzz_source_dir orzu_drv_event SOURCE_DIR)
list(TRANSFORM drv_event_fuzz_sources PREPEND ${drv_event_fuzz_source_dir}/)

add_orzu_fuzzer(drv_event_fuzz
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/drv_event/drv_event_fuzz.cpp ${drv_event_fuzz_sources}
  INCLUDES ${drv_event_fuzz_source_dir} ${PROJECT_SOURCE_DIR}/include ${PROJECT_SOURCE_DIR}/common
  CORPUS ${CMAKE_CURRENT_LIST_DIR}/drv_event/corpus)
