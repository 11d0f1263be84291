# The temporary store: download and upload of many entries against expat
# parsing alone and writing the same bytes alone.
find_package(EXPAT REQUIRED)
nv_add_bench(bench_pcside SOURCES ${CMAKE_CURRENT_LIST_DIR}/pcside_bench.cpp LIBS tempstoredriver EXPAT::EXPAT)
