# The JSON event-file reader under libFuzzer. The fuzzer links its own
# instrumented copy of the catalogue model's sources, so that coverage
# guides it; the model's static library stays uninstrumented for the
# plug-ins.
if(NOT TARGET orzu_evdb_model)
  return()
endif()
find_package(nlohmann_json 3 REQUIRED)
set(platform_fuzz_flags -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=all)

get_target_property(platform_fuzz_sources orzu_evdb_model SOURCES)
get_target_property(platform_fuzz_source_dir orzu_evdb_model SOURCE_DIR)
list(TRANSFORM platform_fuzz_sources PREPEND ${platform_fuzz_source_dir}/)

# Named after its corpus folder, fuzz/platform/corpus.
add_executable(platform_fuzz
  ${CMAKE_CURRENT_LIST_DIR}/platform/json_fuzz.cpp
  ${platform_fuzz_sources})
target_include_directories(platform_fuzz PRIVATE
  ${platform_fuzz_source_dir}
  ${PFM_INCLUDE_DIR}
  ${PROJECT_SOURCE_DIR}/collector/orzu/drv_event)
target_link_libraries(platform_fuzz PRIVATE
  orzu_interfaces orzu_cpu_table ${PFM_LIBRARY} nlohmann_json::nlohmann_json)
target_compile_options(platform_fuzz PRIVATE ${platform_fuzz_flags})
target_link_options(platform_fuzz PRIVATE ${platform_fuzz_flags})
set_target_properties(platform_fuzz PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/fuzz)
orzu_warnings(platform_fuzz)

# Every corpus file runs once as an ordinary test.
if(ORZU_BUILD_TESTS)
  add_test(NAME platform_fuzz_corpus
    COMMAND platform_fuzz -runs=0 ${CMAKE_CURRENT_LIST_DIR}/platform/corpus)
endif()
