# CPack: Debian packages on Linux, one per component, and the kit as a zip on
# Windows. ./dev package runs it.
set(CPACK_PACKAGE_NAME qm384)
set(CPACK_PACKAGE_VENDOR "qm384 developers")
set(CPACK_PACKAGE_CONTACT "qm384 developers <maintainers@users.noreply.c-seed-09523c7b.example>")
set(CPACK_STRIP_FILES ON)
set(CPACK_PACKAGE_DIRECTORY ${PROJECT_BINARY_DIR}/packages)

if(WIN32)
  include(${CMAKE_CURRENT_LIST_DIR}/packaging-zip.cmake)
else()
  include(${CMAKE_CURRENT_LIST_DIR}/packaging-deb.cmake)
endif()
include(CPack)
