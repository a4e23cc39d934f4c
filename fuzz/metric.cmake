# The metric expression engine under libFuzzer, with its own instrumented
# copy of the engine's sources.
add_orzu_fuzzer(metric_fuzz
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/metric/metric_fuzz.cpp
    ${PROJECT_SOURCE_DIR}/platform/metrics/metric_parse.cpp
    ${PROJECT_SOURCE_DIR}/platform/metrics/metric_expr.cpp
    ${PROJECT_SOURCE_DIR}/platform/metrics/metric_functions.cpp
    ${PROJECT_SOURCE_DIR}/platform/metrics/metric_literals.cpp
    ${PROJECT_SOURCE_DIR}/common/c_number.cpp
  INCLUDES ${PROJECT_SOURCE_DIR}/platform
  LIBS orzu_common_headers
  CORPUS ${CMAKE_CURRENT_LIST_DIR}/metric/corpus)
