include(GoogleTest)

# Sanitizer builds start every test through a launcher that turns
# address-space randomisation off when the machine allows it. Older sanitizer
# runtimes (GCC 12's among them) expect the shadow memory's address ranges to
# be free, which the high mmap randomisation of newer kernels
# (vm.mmap_rnd_bits 32) breaks: TSan stops with "unexpected memory mapping",
# ASan loops on deadly signals. Where a seccomp profile forbids the change
# (a default container), the tests run as they are. The runtime options of
# the test programs are their defaults, set in the shared test main.
set(NV_SANITIZER_TEST_LAUNCHER "")
if(NOT NV_SANITIZE STREQUAL "")
  find_program(NV_SETARCH setarch)
  if(NV_SETARCH)
    execute_process(COMMAND ${NV_SETARCH} -R true RESULT_VARIABLE setarch_result OUTPUT_QUIET ERROR_QUIET)
    if(setarch_result EQUAL 0)
      set(NV_SANITIZER_TEST_LAUNCHER ${NV_SETARCH} -R)
    endif()
  endif()
  if(NOT NV_SANITIZER_TEST_LAUNCHER)
    message(STATUS "Sanitizer tests run with address-space randomisation: setarch -R is not allowed here")
  endif()
endif()

# The label of the tests of a folder: its layer or part (platform, comm,
# core, drivers, dirvex, discovery, support, tools, plugin, shell), so that
# `ctest -L core` runs one part.
function(nv_test_area out)
  file(RELATIVE_PATH path ${PROJECT_SOURCE_DIR} ${CMAKE_CURRENT_SOURCE_DIR})
  string(REGEX MATCH "^server/[^/]+" area "${path}")
  if(area)
    string(REPLACE "server/" "" area "${area}")
  else()
    string(REGEX MATCH "^[^/]+" area "${path}")
  endif()
  set(${out} ${area} PARENT_SCOPE)
endfunction()

# nv_add_gtest(<name> SOURCES ... [LIBS ...] [TIMEOUT seconds] [LABELS ...])
# Builds one GoogleTest program and registers each of its cases with CTest,
# each with a time limit and the label of its area (and LABELS, e.g. gui
# for tests that run Qt). The shared test main gives every test process a
# sandbox of its own (registry, data and config folders), so that no test
# touches the user's real settings. Sanitizer builds get more time.
function(nv_add_gtest name)
  cmake_parse_arguments(T "" "TIMEOUT" "SOURCES;LIBS;LABELS" ${ARGN})
  if(NOT T_TIMEOUT)
    set(T_TIMEOUT 60)
  endif()
  if(NOT NV_SANITIZE STREQUAL "")
    math(EXPR T_TIMEOUT "${T_TIMEOUT} * 4")
  endif()
  # The area as a label of the folder (a test property holds one label
  # only here: gtest_discover_tests flattens a list).
  nv_test_area(area)
  set_property(DIRECTORY APPEND PROPERTY LABELS ${area})
  set(properties TIMEOUT ${T_TIMEOUT})
  if(T_LABELS)
    list(LENGTH T_LABELS count)
    if(count GREATER 1)
      message(FATAL_ERROR "nv_add_gtest(${name}): one label in LABELS")
    endif()
    list(APPEND properties LABELS ${T_LABELS})
  endif()
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE ${T_LIBS} nv_test_main Threads::Threads)
  if(NV_SANITIZER_TEST_LAUNCHER)
    # Discovery and every test run start through it; helper processes that a
    # test starts inherit the setting.
    set_target_properties(${name} PROPERTIES CROSSCOMPILING_EMULATOR "${NV_SANITIZER_TEST_LAUNCHER}")
  endif()
  gtest_discover_tests(${name}
    DISCOVERY_MODE PRE_TEST
    DISCOVERY_TIMEOUT 60
    PROPERTIES ${properties})
  # The program also runs whole, as a developer starts it: every test must
  # pass after any other of the same process, not only alone as above.
  # (`ctest -LE whole` leaves these out.)
  set(whole_timeout 600)
  if(NOT NV_SANITIZE STREQUAL "")
    math(EXPR whole_timeout "${whole_timeout} * 4")
  endif()
  add_test(NAME ${name}.Whole COMMAND ${name})
  set(whole_labels whole)
  if(T_LABELS)
    list(APPEND whole_labels ${T_LABELS})
  endif()
  set_tests_properties(${name}.Whole PROPERTIES TIMEOUT ${whole_timeout} LABELS "${whole_labels}")
endfunction()
