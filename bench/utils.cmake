# Conversions and the cost of a log call that is filtered out.
add_orzu_bench(utils_bench SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/utils_bench.cpp LIBS vexlor_sampling_utils)
