# The Borealis driver: card building and phone-book reading of many items
# against pugixml writing and parsing the same text alone, and the rate of
# the server's events reaching the driver thread during its wait.
find_package(pugixml REQUIRED)
nv_add_bench(bench_borealis
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/borealis_bench.cpp
          ${PROJECT_SOURCE_DIR}/server/drivers/phones/borealis/tests/FakeAppServer.cpp
  LIBS borealisdriver appserverevents pugixml::pugixml)
target_include_directories(bench_borealis PRIVATE ${PROJECT_SOURCE_DIR}/server/drivers/phones/borealis/tests)
