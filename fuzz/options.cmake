# The plug-in argument string's parser and the processor map's reader under
# libFuzzer, named after its corpus folder, fuzz/options/corpus.
add_orzu_model_fuzzer(options_fuzz ${CMAKE_CURRENT_LIST_DIR}/options/options_fuzz.cpp
  ${CMAKE_CURRENT_LIST_DIR}/options/corpus)
