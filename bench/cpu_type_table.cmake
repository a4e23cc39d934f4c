# The processor type table's signature lookup, as the platform picker calls it.
add_orzu_bench(cpu_type_table_bench SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/cpu_type_table_bench.cpp LIBS orzu_common)
