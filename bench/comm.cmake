# The communication library: device records, MD5, CSV.
nv_add_bench(comm_bench SOURCES ${CMAKE_CURRENT_LIST_DIR}/comm_bench.cpp LIBS comm csvparser)
