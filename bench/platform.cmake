# The real picker and plug-ins through the library, against libpfm4.
find_library(PLATFORM_BENCH_PFM pfm REQUIRED)
add_orzu_bench(platform_bench SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/platform_bench.cpp
  LIBS orzu orzu_evdb_model ${PLATFORM_BENCH_PFM})
target_compile_definitions(platform_bench PRIVATE
  ORZU_BENCH_CATALOGUE_DIR="${ORZU_EVENTS_BUILD_DIR}"
  ORZU_BENCH_BUILD_DIR="${CMAKE_BINARY_DIR}")
target_link_libraries(platform_bench PRIVATE orzu_headers vexlor_sampling_utils_headers ${CMAKE_DL_LIBS})
add_dependencies(platform_bench ${ORZU_EVDB_PLUGINS} platform_picker vexlor_sampling_utils)

# Start-up in fresh processes: a small child program that the benchmark
# spawns, loading the library or libpfm4 at run time.
add_executable(startup_child ${CMAKE_CURRENT_SOURCE_DIR}/startup_child.c)
target_link_libraries(startup_child PRIVATE ${CMAKE_DL_LIBS})
set_target_properties(startup_child PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bench)
orzu_warnings(startup_child)
add_orzu_bench(startup_bench SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/startup_bench.cpp)
target_compile_definitions(startup_bench PRIVATE
  ORZU_BENCH_CATALOGUE_DIR="${ORZU_EVENTS_BUILD_DIR}"
  ORZU_BENCH_BUILD_DIR="${CMAKE_BINARY_DIR}")
# The floor of a first answer: as many empty shared objects as it loads
# of ours (the library, the utilities, the picker, the core and uncore
# plug-ins), for startup_child's floor mode.
set(startup_floor_modules)
foreach(i RANGE 1 5)
  add_library(orzu_floor_${i} SHARED ${CMAKE_CURRENT_SOURCE_DIR}/floor_module.c)
  set_target_properties(orzu_floor_${i} PROPERTIES LIBRARY_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bench)
  orzu_warnings(orzu_floor_${i})
  list(APPEND startup_floor_modules orzu_floor_${i})
endforeach()
add_dependencies(startup_bench startup_child orzu ${ORZU_EVDB_PLUGINS} platform_picker
  orzu_event_images ${startup_floor_modules})
