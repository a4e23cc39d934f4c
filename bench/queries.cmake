# The catalogue queries through the fake utilities and a fake plug-in.
add_orzu_bench(queries_bench SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/queries_bench.cpp LIBS orzu orzu_test_support)
