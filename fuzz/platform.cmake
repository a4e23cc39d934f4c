# The JSON event-file reader under libFuzzer, named after its corpus folder,
# fuzz/platform/corpus.
add_orzu_model_fuzzer(platform_fuzz ${CMAKE_CURRENT_LIST_DIR}/platform/json_fuzz.cpp
  ${CMAKE_CURRENT_LIST_DIR}/platform/corpus)
