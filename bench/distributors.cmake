# The add-member dialog of the distributor wizard: its candidate list over
# an address book of 10,000 contacts, through the real address-book server.
find_package(Qt6 REQUIRED COMPONENTS Widgets)
nv_add_bench(bench_distributors SOURCES ${CMAKE_CURRENT_LIST_DIR}/distributors_bench.cpp
  LIBS pellion_lists platform_qt Qt6::Widgets)
add_dependencies(bench_distributors dirvex regsvr)
target_compile_definitions(bench_distributors PRIVATE
  NV_DIRVEX_LIBRARY="$<TARGET_FILE:dirvex>"
  NV_REGSVR_TOOL="$<TARGET_FILE:regsvr>")
