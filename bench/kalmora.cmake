# The host program: from the start to the first shown main window with one
# registered plug-in, and the resident memory then.
if(TARGET kalmora_core)
  nv_add_bench(kalmora_bench
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/kalmora_bench.cpp
    LIBS kalmora_core ${CMAKE_DL_LIBS})
  add_dependencies(kalmora_bench kalmora_test_plugin glossor kalmora_resources)
  target_compile_definitions(kalmora_bench PRIVATE
    KALMORA_TEST_PLUGIN="$<TARGET_FILE:kalmora_test_plugin>"
    KALMORA_RESOURCES="${CMAKE_SOURCE_DIR}/shell/resources")
endif()
