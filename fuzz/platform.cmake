# The JSON event-file reader under libFuzzer. The fuzzer links its own
# instrumented copy of the catalogue model's sources, so that coverage
# guides it; the model's static library stays uninstrumented for the
# plug-ins.
if(NOT TARGET orzu_evdb_model)
  return()
endif()
find_package(nlohmann_json 3 REQUIRED)

get_target_property(platform_fuzz_sources orzu_evdb_model SOURCES)
get_target_property(platform_fuzz_source_dir orzu_evdb_model SOURCE_DIR)
list(TRANSFORM platform_fuzz_sources PREPEND ${platform_fuzz_source_dir}/)

# Named after its corpus folder, fuzz/platform/corpus.
add_orzu_fuzzer(platform_fuzz
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/platform/json_fuzz.cpp ${platform_fuzz_sources}
  INCLUDES
    ${platform_fuzz_source_dir}
    ${PFM_INCLUDE_DIR}
    ${PROJECT_SOURCE_DIR}/collector/orzu/drv_event
  LIBS orzu_interfaces orzu_cpu_table ${PFM_LIBRARY} nlohmann_json::nlohmann_json
  CORPUS ${CMAKE_CURRENT_LIST_DIR}/platform/corpus)
find_package(simdjson QUIET)
if(simdjson_FOUND)
  target_link_libraries(platform_fuzz PRIVATE simdjson::simdjson)
  target_compile_definitions(platform_fuzz PRIVATE ORZU_HAVE_SIMDJSON)
endif()
