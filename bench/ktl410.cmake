# The KTL 410/420 transfer file: download and upload of many rows against
# the CSV parser reading the same file alone and writing the same bytes
# safely alone.
nv_add_bench(bench_ktl410 SOURCES ${CMAKE_CURRENT_LIST_DIR}/ktl410_bench.cpp LIBS ktl410driver)
