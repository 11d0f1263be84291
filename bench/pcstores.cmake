# The address book and the contacts folder: download and upload of many
# contacts against parsing the same bytes with the codec alone and writing
# them safely alone.
nv_add_bench(bench_pcstores SOURCES ${CMAKE_CURRENT_LIST_DIR}/pcstores_bench.cpp LIBS wabdriver outlookdriver)
