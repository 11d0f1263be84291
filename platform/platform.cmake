# Libraries of the operating-system layer beyond threads and dlopen.
find_package(SQLite3 REQUIRED)
find_package(PkgConfig REQUIRED)
pkg_check_modules(SODIUM REQUIRED IMPORTED_TARGET libsodium)
target_link_libraries(platform PRIVATE SQLite::SQLite3 PkgConfig::SODIUM)
