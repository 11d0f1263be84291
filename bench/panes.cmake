# A directory pane filled with 10,000 handset entries through the real
# address-book server and the handset simulator on loopback, and a selection
# change in that list.
find_package(Qt6 REQUIRED COMPONENTS Widgets)
nv_add_bench(bench_panes SOURCES ${CMAKE_CURRENT_LIST_DIR}/panes_bench.cpp
  LIBS pellion_lists handsetsim platform_qt Qt6::Widgets)
add_dependencies(bench_panes dirvex regsvr)
target_compile_definitions(bench_panes PRIVATE
  NV_DIRVEX_LIBRARY="$<TARGET_FILE:dirvex>"
  NV_REGSVR_TOOL="$<TARGET_FILE:regsvr>")
