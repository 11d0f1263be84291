# The plug-in's copy of PC entries into a handset provider, through the real
# address-book server (libdirvex.so) and the handset simulator on loopback.
nv_add_bench(bench_views SOURCES ${CMAKE_CURRENT_LIST_DIR}/views_bench.cpp LIBS pellion_logic handsetsim)
add_dependencies(bench_views dirvex regsvr)
target_compile_definitions(bench_views PRIVATE
  NV_DIRVEX_LIBRARY="$<TARGET_FILE:dirvex>"
  NV_REGSVR_TOOL="$<TARGET_FILE:regsvr>")
