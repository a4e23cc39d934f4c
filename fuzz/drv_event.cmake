# The specification parser under libFuzzer. The fuzzer links its own
# instrumented copy of the parser's sources, so that coverage guides it.
set(drv_event_fuzz_flags -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=all)

get_target_property(drv_event_fuzz_sources orzu_drv_event SOURCES)
get_target_property(drv_event_fuzz_source_dir orzu_drv_event SOURCE_DIR)
list(TRANSFORM drv_event_fuzz_sources PREPEND ${drv_event_fuzz_source_dir}/)

add_executable(drv_event_fuzz
  ${CMAKE_CURRENT_LIST_DIR}/drv_event/drv_event_fuzz.cpp
  ${drv_event_fuzz_sources})
target_include_directories(drv_event_fuzz PRIVATE
  ${drv_event_fuzz_source_dir}
  ${PROJECT_SOURCE_DIR}/include)
target_compile_options(drv_event_fuzz PRIVATE ${drv_event_fuzz_flags})
target_link_options(drv_event_fuzz PRIVATE ${drv_event_fuzz_flags})
set_target_properties(drv_event_fuzz PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/fuzz)
orzu_warnings(drv_event_fuzz)

# Every corpus file runs once as an ordinary test.
add_test(NAME drv_event_fuzz_corpus
  COMMAND drv_event_fuzz -runs=0 ${CMAKE_CURRENT_LIST_DIR}/drv_event/corpus)
