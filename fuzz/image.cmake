# The catalogue image loader under libFuzzer, named after its corpus folder,
# fuzz/image/corpus.
add_orzu_model_fuzzer(image_fuzz ${CMAKE_CURRENT_LIST_DIR}/image/image_fuzz.cpp
  ${CMAKE_CURRENT_LIST_DIR}/image/corpus)
