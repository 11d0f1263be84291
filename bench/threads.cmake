nv_add_bench(bench_threads SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/threads_bench.cpp LIBS comm)
