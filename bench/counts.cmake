# The metric command's counts documents read: its own JSON, perf stat -j
# and perf stat -x, of many counts.
add_orzu_bench(counts_bench SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/counts_bench.cpp LIBS orzu_cli_parts)
