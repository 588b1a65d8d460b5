# Options and settings of qm384's own build. A project that takes qm384 in with
# add_subdirectory or FetchContent gets the library with none of them: no
# tests, no global standard, output folders or warnings of ours.
add_library(qm384_warnings INTERFACE)
if(NOT PROJECT_IS_TOP_LEVEL)
  return()
endif()

# Each part beyond the library and the simulator can be left out, with its tests.
option(QM384_BUILD_DEMO "Build the demo program qm384_demo (Qt 6 on Linux, Win32 on Windows)" ON)
option(QM384_BUILD_CLI "Build the qm384 command-line tool" ON)
include(CMakeDependentOption)
cmake_dependent_option(QM384_BUILD_SERVE "Build qm384 serve into the tool (needs QM384_BUILD_CLI)" ON
                       QM384_BUILD_CLI OFF)
cmake_dependent_option(QM384_SYSTEMD "Let qm384 serve tell systemd when it is ready, its state and that it lives (libsystemd)"
                       ON "QM384_BUILD_SERVE;NOT WIN32" OFF)
cmake_dependent_option(QM384_BUILD_MQTT "Publish to MQTT from qm384 serve (libmosquitto; not on Windows)" ON
                       "QM384_BUILD_SERVE;NOT WIN32" OFF)
option(QM384_BUILD_PYTHON "Stage and install the Python package (Linux)" ON)
option(QM384_BUILD_TESTS "Build the tests" ON)
option(QM384_BUILD_FUZZ "Build the libFuzzer targets (clang, with QM384_SANITIZE)" OFF)
option(QM384_BUILD_BENCH "Build the benchmarks (Linux)" OFF)
option(QM384_WERROR "Treat warnings as errors" OFF)
option(QM384_SANITIZE "Build with AddressSanitizer and UndefinedBehaviorSanitizer" OFF)
if(QM384_BUILD_BENCH AND WIN32)
  message(FATAL_ERROR "The benchmarks run on Linux only: QM384_BUILD_BENCH needs a Linux build")
endif()
if(QM384_BUILD_BENCH AND NOT (QM384_BUILD_SERVE AND QM384_BUILD_PYTHON))
  message(FATAL_ERROR "The benchmarks measure the tool, qm384 serve and the Python package: "
                      "QM384_BUILD_BENCH needs QM384_BUILD_CLI, QM384_BUILD_SERVE and QM384_BUILD_PYTHON")
endif()

set(CMAKE_CXX_STANDARD 17)
set(CMAKE_CXX_STANDARD_REQUIRED ON)
set(CMAKE_CXX_EXTENSIONS OFF)
set(CMAKE_C_STANDARD 99)
set(CMAKE_RUNTIME_OUTPUT_DIRECTORY ${PROJECT_BINARY_DIR}/bin)
set(CMAKE_LIBRARY_OUTPUT_DIRECTORY ${PROJECT_BINARY_DIR}/lib)
set(CMAKE_ARCHIVE_OUTPUT_DIRECTORY ${PROJECT_BINARY_DIR}/lib)

# Debian and its derivatives keep libraries in the multiarch folder, under
# /usr as under /usr/local; GNUInstallDirs picks it for the prefix /usr alone.
if(NOT WIN32 AND CMAKE_LIBRARY_ARCHITECTURE)
  set(CMAKE_INSTALL_LIBDIR lib/${CMAKE_LIBRARY_ARCHITECTURE} CACHE PATH "Object code libraries (LIBDIR)")
endif()
include(GNUInstallDirs)

# Warnings go on every target of ours through this interface library.
target_compile_options(qm384_warnings INTERFACE -Wall -Wextra $<$<BOOL:${QM384_WERROR}>:-Werror>)
if(QM384_SANITIZE)
  target_compile_options(qm384_warnings INTERFACE -fsanitize=address,undefined -fno-omit-frame-pointer
                                                  -fno-sanitize-recover=all)
  target_link_options(qm384_warnings INTERFACE -fsanitize=address,undefined)
endif()
if(QM384_BUILD_FUZZ)
  # Coverage for the fuzzers in all our code; only the fuzz targets link libFuzzer.
  target_compile_options(qm384_warnings INTERFACE -fsanitize=fuzzer-no-link)
endif()
