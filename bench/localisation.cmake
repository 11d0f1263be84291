# Translation library: loading a large translation file, and lookups.
nv_add_bench(localisation_bench
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/localisation_bench.cpp
  LIBS glossor glossor_core quorrel platform)
