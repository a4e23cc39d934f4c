# The conversions under libFuzzer, with their own instrumented copy of the
# conversion sources.
add_orzu_fuzzer(utf_fuzz
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/utf/utf_fuzz.cpp
    ${PROJECT_SOURCE_DIR}/utils/utf.cpp
    ${PROJECT_SOURCE_DIR}/utils/utf_core.cpp
  INCLUDES ${PROJECT_SOURCE_DIR}/utils
  LIBS vexlor_sampling_utils_headers
  CORPUS ${CMAKE_CURRENT_LIST_DIR}/utf/corpus)
