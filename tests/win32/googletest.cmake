# Debian ships GoogleTest for the host only; the cross build compiles it from
# the sources that libgtest-dev installs.
set(INSTALL_GTEST OFF CACHE BOOL "")
set(gtest_disable_pthreads ON CACHE BOOL "")
add_subdirectory(/usr/src/googletest ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)
