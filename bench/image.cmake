# Loading the skylakex catalogue image: read into memory, as the plug-ins
# do, beside mapping it.
add_orzu_bench(image_bench SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/image_bench.cpp LIBS orzu_evdb_model)
target_compile_definitions(image_bench PRIVATE ORZU_BENCH_CATALOGUE_DIR="${ORZU_EVENTS_BUILD_DIR}")
add_dependencies(image_bench orzu_event_images)
