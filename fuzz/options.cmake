# The plug-in argument string's parser and the processor map's reader under
# libFuzzer, with their own instrumented copies of the model's sources.
if(NOT TARGET orzu_evdb_model)
  return()
endif()
find_package(nlohmann_json 3 REQUIRED)

get_target_property(options_fuzz_sources orzu_evdb_model SOURCES)
get_target_property(options_fuzz_source_dir orzu_evdb_model SOURCE_DIR)
list(TRANSFORM options_fuzz_sources PREPEND ${options_fuzz_source_dir}/)

# Named after its corpus folder, fuzz/options/corpus.
add_orzu_fuzzer(options_fuzz
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/options/options_fuzz.cpp ${options_fuzz_sources}
  INCLUDES ${options_fuzz_source_dir} ${PROJECT_SOURCE_DIR}/collector/orzu/drv_event
  LIBS orzu_interfaces orzu_cpu_table nlohmann_json::nlohmann_json
  CORPUS ${CMAKE_CURRENT_LIST_DIR}/options/corpus)
