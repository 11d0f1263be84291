# The WLAN driver's transfers over loopback against the handset simulator,
# beside a plain client speaking the same protocol.
nv_add_bench(wlan_bench SOURCES ${CMAKE_CURRENT_LIST_DIR}/wlan_bench.cpp LIBS wlandriver handsetsim)
