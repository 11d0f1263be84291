# The device description is read with expat.
find_package(EXPAT REQUIRED)
target_link_libraries(comm_net PRIVATE EXPAT::EXPAT)
