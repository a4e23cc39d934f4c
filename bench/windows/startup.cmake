# The Windows start-up benchmark, run under Wine on Debian: Google Benchmark
# has no MinGW build here, so it is a program of its own that spawns its
# children, alternates them and reports the minimum and the median.
set(orzu_empty_dlls 6)
foreach(n RANGE 1 ${orzu_empty_dlls})
  add_library(orzu_empty_${n} SHARED ${CMAKE_CURRENT_LIST_DIR}/empty_dll.c)
  set_target_properties(orzu_empty_${n} PROPERTIES PREFIX "" RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bench)
  orzu_warnings(orzu_empty_${n})
  list(APPEND orzu_empty_targets orzu_empty_${n})
endforeach()

add_executable(windows_startup_bench ${CMAKE_CURRENT_LIST_DIR}/startup.c)
target_link_libraries(windows_startup_bench PRIVATE orzu_headers)
target_link_options(windows_startup_bench PRIVATE -municode)
target_compile_definitions(windows_startup_bench PRIVATE
  ORZU_BENCH_EMPTY_DLLS=${orzu_empty_dlls}
  ORZU_EVENTS_FROM_PLUGINS=L"${ORZU_EVENTS_FROM_PLUGINS}"
  ORZU_EVENTS_SUBDIR=L"${ORZU_EVENTS_SUBDIR}")
set_target_properties(windows_startup_bench PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bench)
orzu_warnings(windows_startup_bench)
add_dependencies(windows_startup_bench ${orzu_empty_targets} orzu vexlor_sampling_utils platform_picker
  ${ORZU_EVDB_PLUGINS} orzu_event_images)

# Two rounds under CTest, so that the benchmark keeps working.
add_test(NAME windows_startup_bench COMMAND windows_startup_bench --rounds 2)
