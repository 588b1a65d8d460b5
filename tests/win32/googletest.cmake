# Debian ships GoogleTest for the host only; the cross build compiles it from
# the sources that libgtest-dev installs.
set(INSTALL_GTEST OFF CACHE BOOL "")
set(gtest_disable_pthreads ON CACHE BOOL "")
add_subdirectory(/usr/src/googletest ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)

# Listing a program's tests runs it under Wine: that waits for CTest, by when
# the build has made the Wine prefix.
set(CMAKE_GTEST_DISCOVER_TESTS_DISCOVERY_MODE PRE_TEST)
