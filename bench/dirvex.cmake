nv_add_bench(bench_dirvex SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/dirvex_bench.cpp LIBS dirvex_core dirvex_test_module)
target_include_directories(bench_dirvex PRIVATE ${CMAKE_SOURCE_DIR}/server/core/tests)
