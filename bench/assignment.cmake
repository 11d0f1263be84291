# The distribution-list assignment dialog loaded for 10,000 selected PC
# entries and 50 lists through the real address-book server.
find_package(Qt6 REQUIRED COMPONENTS Widgets)
nv_add_bench(bench_assignment SOURCES ${CMAKE_CURRENT_LIST_DIR}/assignment_bench.cpp
  LIBS pellion_lists platform_qt Qt6::Widgets)
add_dependencies(bench_assignment dirvex regsvr)
target_compile_definitions(bench_assignment PRIVATE
  NV_DIRVEX_LIBRARY="$<TARGET_FILE:dirvex>"
  NV_REGSVR_TOOL="$<TARGET_FILE:regsvr>")
