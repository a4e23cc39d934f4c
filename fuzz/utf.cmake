# The conversions under libFuzzer. The sources are compiled into the target
# so that the fuzzer sees their coverage.
add_executable(utf_fuzz
  ${CMAKE_CURRENT_SOURCE_DIR}/utf/utf_fuzz.cpp
  ${PROJECT_SOURCE_DIR}/utils/utf.cpp
  ${PROJECT_SOURCE_DIR}/utils/utf_core.cpp)
target_include_directories(utf_fuzz PRIVATE
  ${PROJECT_SOURCE_DIR}/include
  ${PROJECT_SOURCE_DIR}/collector/orzu/interfaces
  ${PROJECT_SOURCE_DIR}/utils)
target_compile_options(utf_fuzz PRIVATE -fsanitize=fuzzer,address,undefined)
target_link_options(utf_fuzz PRIVATE -fsanitize=fuzzer,address,undefined)
set_target_properties(utf_fuzz PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/fuzz)
orzu_warnings(utf_fuzz)
if(ORZU_BUILD_TESTS)
  add_test(NAME utf_fuzz_corpus COMMAND utf_fuzz -runs=0 ${CMAKE_CURRENT_SOURCE_DIR}/utf/corpus)
endif()
