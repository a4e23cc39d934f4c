# The real picker and plug-ins through the library, against libpfm4.
if(TARGET evdb_core)
  find_library(PLATFORM_BENCH_PFM pfm REQUIRED)
  add_orzu_bench(platform_bench SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/platform_bench.cpp
    LIBS orzu orzu_evdb_model ${PLATFORM_BENCH_PFM})
  target_compile_definitions(platform_bench PRIVATE
    ORZU_BENCH_CATALOGUE_DIR="${ORZU_EVENTS_BUILD_DIR}"
    ORZU_BENCH_BUILD_DIR="${CMAKE_BINARY_DIR}")
  target_link_libraries(platform_bench PRIVATE orzu_interfaces ${CMAKE_DL_LIBS})
  add_dependencies(platform_bench evdb_core evdb_atom evdb_uncore platform_picker vexlor_sampling_utils)
endif()
