include(GoogleTest)

# nv_add_gtest(<name> SOURCES ... [LIBS ...] [TIMEOUT seconds])
# Builds one GoogleTest program and registers each of its cases with CTest,
# each with a time limit. The shared test main gives every test process a
# sandbox of its own (registry, data and config folders), so that no test
# touches the user's real settings. Sanitizer builds get more time.
function(nv_add_gtest name)
  cmake_parse_arguments(T "" "TIMEOUT" "SOURCES;LIBS" ${ARGN})
  if(NOT T_TIMEOUT)
    set(T_TIMEOUT 60)
  endif()
  if(NOT NV_SANITIZE STREQUAL "")
    math(EXPR T_TIMEOUT "${T_TIMEOUT} * 4")
  endif()
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE ${T_LIBS} nv_test_main Threads::Threads)
  gtest_discover_tests(${name}
    DISCOVERY_MODE PRE_TEST
    DISCOVERY_TIMEOUT 60
    PROPERTIES TIMEOUT ${T_TIMEOUT})
endfunction()
