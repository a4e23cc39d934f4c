# The metric command's counts readers (its own JSON, perf stat -j and -x,)
# under libFuzzer, with their own instrumented copy.
add_orzu_fuzzer(counts_fuzz
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/counts/counts_fuzz.cpp ${PROJECT_SOURCE_DIR}/tools/counts.cpp
  INCLUDES ${PROJECT_SOURCE_DIR}/tools ${PROJECT_SOURCE_DIR}/common
  LIBS nlohmann_json::nlohmann_json
  CORPUS ${CMAKE_CURRENT_LIST_DIR}/counts/corpus)
