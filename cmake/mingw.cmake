# Cross build for Windows with mingw-w64, included by the per-target
# toolchain files once they have named QM384_MINGW_TRIPLET.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_C_COMPILER ${QM384_MINGW_TRIPLET}-gcc)
set(CMAKE_CXX_COMPILER ${QM384_MINGW_TRIPLET}-g++)
set(CMAKE_RC_COMPILER ${QM384_MINGW_TRIPLET}-windres)

set(CMAKE_FIND_ROOT_PATH /usr/${QM384_MINGW_TRIPLET})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Programs carry their C and C++ runtime, so Wine needs no DLL beside them.
set(CMAKE_EXE_LINKER_FLAGS_INIT -static)

# Every Windows program that CMake or CTest runs goes through Wine, in a
# prefix of this build's own.
set(CMAKE_CROSSCOMPILING_EMULATOR ${CMAKE_CURRENT_LIST_DIR}/wine-run ${CMAKE_BINARY_DIR}/wine)
