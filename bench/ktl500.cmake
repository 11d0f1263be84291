# The KTL 500 phone over the pseudo-terminal with the real waits: download
# and upload of a phone book beside the time its bytes need on the line.
nv_add_bench(bench_ktl500 SOURCES ${CMAKE_CURRENT_LIST_DIR}/ktl500_bench.cpp LIBS ktl500driver phonesim)
