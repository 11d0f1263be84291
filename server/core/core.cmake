# Field validation uses wide Boost regular expressions.
find_package(Boost REQUIRED COMPONENTS regex)
target_link_libraries(dirvex_core PRIVATE Boost::regex)
