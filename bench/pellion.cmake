# The directory page's window while a handset opens and downloads 5,000
# entries synchronously: the longest gap in the window's event loop.
find_package(Qt6 REQUIRED COMPONENTS Widgets)
nv_add_bench(bench_pellion SOURCES ${CMAKE_CURRENT_LIST_DIR}/pellion_bench.cpp
  LIBS pellion_logic handsetsim platform_qt Qt6::Widgets)
add_dependencies(bench_pellion dirvex regsvr)
target_compile_definitions(bench_pellion PRIVATE
  NV_DIRVEX_LIBRARY="$<TARGET_FILE:dirvex>"
  NV_REGSVR_TOOL="$<TARGET_FILE:regsvr>")
