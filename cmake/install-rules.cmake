# What `cmake --install` puts where, by component: runtime (the shared
# library), development (header, link library, CMake package, pkg-config
# file). Programs install themselves into tools.
include(CMakePackageConfigHelpers)
include(GNUInstallDirs)

install(TARGETS qm384 EXPORT qm384Targets
        RUNTIME COMPONENT runtime
        LIBRARY COMPONENT runtime NAMELINK_COMPONENT development
        ARCHIVE COMPONENT development
        INCLUDES DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
install(FILES ${PROJECT_SOURCE_DIR}/driver/include/qm384.h DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}
        COMPONENT development)

if(WIN32)
  include(${CMAKE_CURRENT_LIST_DIR}/windows-kit.cmake)
  return()
endif()

set(QM384_INSTALL_CMAKEDIR ${CMAKE_INSTALL_LIBDIR}/cmake/qm384
    CACHE PATH "Where the CMake package goes, relative to the prefix")
mark_as_advanced(QM384_INSTALL_CMAKEDIR)
write_basic_package_version_file(${PROJECT_BINARY_DIR}/qm384ConfigVersion.cmake
                                 COMPATIBILITY SameMajorVersion)
install(FILES ${CMAKE_CURRENT_LIST_DIR}/install-config.cmake DESTINATION ${QM384_INSTALL_CMAKEDIR}
        RENAME qm384Config.cmake COMPONENT development)
install(FILES ${PROJECT_BINARY_DIR}/qm384ConfigVersion.cmake DESTINATION ${QM384_INSTALL_CMAKEDIR}
        COMPONENT development)
install(EXPORT qm384Targets NAMESPACE qm384:: DESTINATION ${QM384_INSTALL_CMAKEDIR}
        COMPONENT development)

# The prefix in qm384.pc is the one installed into, which only the install
# step knows: `cmake --install --prefix`, or /usr inside the Debian packages.
set(pc_file ${PROJECT_BINARY_DIR}/pkgconfig/qm384.pc)
install(CODE "
  set(QM384_PC_LIBDIR \"${CMAKE_INSTALL_LIBDIR}\")
  set(QM384_PC_INCLUDEDIR \"${CMAKE_INSTALL_INCLUDEDIR}\")
  set(QM384_PC_VERSION \"${PROJECT_VERSION}\")
  set(QM384_PC_DESCRIPTION \"${PROJECT_DESCRIPTION}\")
  configure_file(\"${CMAKE_CURRENT_LIST_DIR}/qm384.pc.in\" \"${pc_file}\" @ONLY)"
  COMPONENT development)
install(FILES ${pc_file} DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig COMPONENT development)

# service: qm384 serve as a systemd service, for the Debian package qm384-service alone (a plain
# `cmake --install` leaves it out: its configuration goes to /etc whatever the prefix).
if(QM384_BUILD_SERVE)
  set(systemd_files ${PROJECT_SOURCE_DIR}/packaging/systemd)
  install(FILES ${systemd_files}/qm384-serve.service DESTINATION lib/systemd/system COMPONENT service
          EXCLUDE_FROM_ALL)
  install(FILES ${systemd_files}/qm384.sysusers DESTINATION lib/sysusers.d RENAME qm384.conf
          COMPONENT service EXCLUDE_FROM_ALL)
  install(FILES ${systemd_files}/qm384.toml DESTINATION /etc/qm384 COMPONENT service EXCLUDE_FROM_ALL)
  install(FILES ${systemd_files}/60-qm384.rules DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/doc/qm384-service/examples
          COMPONENT service EXCLUDE_FROM_ALL)
endif()
