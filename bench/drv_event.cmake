# Parse throughput of the event specification parser against a floor that
# only copies, tokenizes and allocates.
add_orzu_bench(drv_event_bench
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/drv_event_bench.cpp
  LIBS orzu_drv_event)
