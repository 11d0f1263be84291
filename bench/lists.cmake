# The record of an upload (the plug-in's local entry list) over the tests'
# address-book server, so that only the list's own work is timed.
nv_add_bench(bench_lists SOURCES ${CMAKE_CURRENT_LIST_DIR}/lists_bench.cpp LIBS pellion_lists pellion_fakedirvex)
