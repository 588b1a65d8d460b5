# One Debian package per component: libqm384-1 (runtime), libqm384-dev
# (development), qm384-tools (tools), qm384-service (service), python3-qm384 (python). Dependencies on
# other packages come from dpkg-shlibdeps; the ones between our own packages
# are pinned to the same version, as ${binary:Version} would be.
set(CPACK_GENERATOR DEB)
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
# The packages' version is the changelog's top entry, whose upstream part must be the project's.
set(changelog ${PROJECT_SOURCE_DIR}/packaging/changelog)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${changelog})
file(STRINGS ${changelog} top_entry LIMIT_COUNT 1)
if(NOT top_entry MATCHES "^qm384 \\(([^()-]+)-([^()-]+)\\) ")
  message(FATAL_ERROR "packaging/changelog: the top line names no version UPSTREAM-RELEASE: ${top_entry}")
endif()
if(NOT CMAKE_MATCH_1 STREQUAL PROJECT_VERSION)
  message(FATAL_ERROR "packaging/changelog: the top entry is for ${CMAKE_MATCH_1}, the project is "
                      "${PROJECT_VERSION}: the changelog needs an entry for ${PROJECT_VERSION}")
endif()
set(CPACK_DEBIAN_PACKAGE_RELEASE ${CMAKE_MATCH_2})
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SOURCE qm384)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# The programs that link libqm384.so.1 find it in this build while
# dpkg-shlibdeps looks; libqm384-1 itself is no installed package yet.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS_PRIVATE_DIRS ${PROJECT_BINARY_DIR}/lib)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
# Each package's description below starts with its own synopsis; CPack would
# put the project's summary before it unless the summary is CPack's default.
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "${PROJECT_NAME} built using CMake")
# The install step runs with the prefix /usr (and DESTDIR), so qm384.pc names /usr.
set(CPACK_SET_DESTDIR ON)
set(CPACK_INSTALL_PREFIX /usr)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
# A shlibs file for each package that holds a shared library: libqm384-1.
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS ON)
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS_POLICY ">=")

set(same_runtime "libqm384-1 (= ${PROJECT_VERSION}-${CPACK_DEBIAN_PACKAGE_RELEASE})")
set(about "The QM384 is an eight-channel 12-bit analogue-to-digital converter that is
attached by USB and shows itself to the host as a serial port.")

set(CPACK_DEBIAN_RUNTIME_PACKAGE_NAME libqm384-1)
set(CPACK_DEBIAN_RUNTIME_PACKAGE_SECTION libs)
set(CPACK_DEBIAN_RUNTIME_PACKAGE_CONTROL_EXTRA ${PROJECT_SOURCE_DIR}/packaging/symbols
                                               ${PROJECT_SOURCE_DIR}/packaging/triggers)
set(CPACK_DEBIAN_RUNTIME_DESCRIPTION "driver library for the QM384 USB converter
${about}
This library opens the converter by its port number, reads one channel or all
eight, and closes the port again with the port's own settings handed back.")

set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_NAME libqm384-dev)
set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_SECTION libdevel)
set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_DEPENDS "${same_runtime}")
set(CPACK_DEBIAN_DEVELOPMENT_DESCRIPTION "driver library for the QM384 USB converter (development files)
${about}
This package holds the header qm384.h, the link to the shared library, the
CMake package (find_package(qm384), target qm384::qm384) and qm384.pc for
pkg-config.")

set(CPACK_DEBIAN_TOOLS_PACKAGE_NAME qm384-tools)
set(CPACK_DEBIAN_TOOLS_PACKAGE_SECTION electronics)
# The demo loads libqm384.so.1 at run time, which dpkg-shlibdeps cannot see.
set(CPACK_DEBIAN_TOOLS_PACKAGE_DEPENDS "${same_runtime}")
set(CPACK_DEBIAN_TOOLS_DESCRIPTION "command-line tool, simulator and demo for the QM384 USB converter
${about}
This package holds the command-line tool qm384, which lists the serial ports,
reads, logs and watches the converter, says what keeps one from working, and
serves its readings to a browser (qm384 serve); qm384-sim, which plays the
converter on a pseudo-terminal; the demo window qm384_demo, which polls all
eight channels; and the example qm384_read_all.")

set(CPACK_DEBIAN_SERVICE_PACKAGE_NAME qm384-service)
set(CPACK_DEBIAN_SERVICE_PACKAGE_SECTION electronics)
set(CPACK_DEBIAN_SERVICE_PACKAGE_ARCHITECTURE all)
set(CPACK_DEBIAN_SERVICE_PACKAGE_SHLIBDEPS OFF)
set(CPACK_DEBIAN_SERVICE_PACKAGE_DEPENDS "qm384-tools (= ${PROJECT_VERSION}-${CPACK_DEBIAN_PACKAGE_RELEASE})")
set(CPACK_DEBIAN_SERVICE_PACKAGE_CONTROL_EXTRA ${PROJECT_SOURCE_DIR}/packaging/systemd/conffiles
                                               ${PROJECT_SOURCE_DIR}/packaging/systemd/postinst)
set(CPACK_DEBIAN_SERVICE_DESCRIPTION "qm384 serve as a systemd service, for the QM384 USB converter
${about}
This package runs qm384 serve as the system service qm384-serve.service, as
the user qm384 (made by systemd-sysusers) with the group dialout, on the
converters named in /etc/qm384/qm384.toml. The service is not enabled: edit
the configuration, then systemctl enable --now qm384-serve. An example udev
rule that starts it when a given converter is plugged in is among its
documentation.")

set(CPACK_DEBIAN_PYTHON_PACKAGE_NAME python3-qm384)
set(CPACK_DEBIAN_PYTHON_PACKAGE_SECTION python)
set(CPACK_DEBIAN_PYTHON_PACKAGE_ARCHITECTURE all)
set(CPACK_DEBIAN_PYTHON_PACKAGE_SHLIBDEPS OFF)
set(CPACK_DEBIAN_PYTHON_PACKAGE_DEPENDS "${same_runtime}, python3")
set(CPACK_DEBIAN_PYTHON_DESCRIPTION "Python bindings for the QM384 USB converter
${about}
This package lets Python programs open the converter and read its channels
through libqm384.")

# The components that this build installs anything into; python3-qm384 is
# made once the Python package installs into its component.
get_cmake_property(installed_components COMPONENTS)
set(CPACK_COMPONENTS_ALL)
foreach(component runtime development tools service python)
  if(component IN_LIST installed_components)
    list(APPEND CPACK_COMPONENTS_ALL ${component})
  endif()
endforeach()

# Each package carries the copyright file and the changelog, compressed as
# Debian wants them; `cmake --install` without a component leaves them out.
set(changelog_gz ${PROJECT_BINARY_DIR}/packaging/changelog.Debian.gz)
file(MAKE_DIRECTORY ${PROJECT_BINARY_DIR}/packaging)
execute_process(COMMAND gzip -9n INPUT_FILE ${changelog} OUTPUT_FILE ${changelog_gz} COMMAND_ERROR_IS_FATAL ANY)
foreach(component IN LISTS CPACK_COMPONENTS_ALL)
  string(TOUPPER ${component} name)
  set(doc ${CMAKE_INSTALL_DATAROOTDIR}/doc/${CPACK_DEBIAN_${name}_PACKAGE_NAME})
  install(FILES ${PROJECT_SOURCE_DIR}/packaging/copyright ${changelog_gz} DESTINATION ${doc}
          COMPONENT ${component} EXCLUDE_FROM_ALL)
endforeach()
