# A folder's metrics listed and computed, beside the tool's events of it.
add_orzu_bench(metrics_bench SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/metrics_bench.cpp)
target_compile_definitions(metrics_bench PRIVATE
  ORZU_BENCH_CATALOGUE_DIR="${ORZU_EVENTS_BUILD_DIR}"
  ORZU_BENCH_BUILD_DIR="${CMAKE_BINARY_DIR}")
target_link_libraries(metrics_bench PRIVATE orzu_headers ${CMAKE_DL_LIBS})
add_dependencies(metrics_bench orzu_cli ${ORZU_EVDB_PLUGINS} platform_picker)
