# The serial stack: API2 frames, and local-mode round trips over a
# pseudo-terminal against the phone simulator, beside a plain program that
# writes and reads the same bytes.
nv_add_bench(serial_bench SOURCES ${CMAKE_CURRENT_LIST_DIR}/serial_bench.cpp LIBS comm phonesim)
