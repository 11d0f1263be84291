# Field validation uses wide Boost regular expressions.
find_package(Boost REQUIRED COMPONENTS regex)
target_link_libraries(dirvex_core PRIVATE Boost::regex)
# An entry keeps the spans of its values in a small vector of Boost's.
target_link_libraries(dirvex_core PUBLIC Boost::headers)
