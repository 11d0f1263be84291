# Libraries of the operating-system layer beyond threads and dlopen.
find_package(SQLite3 REQUIRED)
find_package(PkgConfig REQUIRED)
pkg_check_modules(SODIUM REQUIRED IMPORTED_TARGET libsodium)
target_link_libraries(platform PRIVATE SQLite::SQLite3 PkgConfig::SODIUM)
# Only the layer's API leaves the library (platform.map).
target_link_options(platform PRIVATE "-Wl,--version-script=${CMAKE_CURRENT_SOURCE_DIR}/platform.map")
set_property(TARGET platform APPEND PROPERTY LINK_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/platform.map)
