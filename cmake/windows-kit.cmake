# The Windows kit beyond the DLL and mingw's import library: the import
# definitions, an import library for Microsoft's linker and a README.
# llvm-dlltool makes qm384.lib from the same definitions as dlltool makes
# libqm384.dll.a, so on 32-bit an MSVC caller's decorated stdcall references
# (_QM384_Open@8) bind to the plain exported names as well.
find_program(QM384_LLVM_DLLTOOL NAMES llvm-dlltool llvm-dlltool-14)
if(NOT QM384_LLVM_DLLTOOL)
  message(FATAL_ERROR "The Windows kit's qm384.lib needs llvm-dlltool (Debian: llvm)")
endif()
get_target_property(imports_def qm384 QM384_IMPORTS_DEF)
if(CMAKE_SIZEOF_VOID_P EQUAL 4)
  set(msvc_machine -m i386 --kill-at)
else()
  set(msvc_machine -m i386:x86-64)
endif()
set(msvc_import_library ${PROJECT_BINARY_DIR}/lib/qm384.lib)
add_custom_command(OUTPUT ${msvc_import_library}
                   COMMAND ${QM384_LLVM_DLLTOOL} ${msvc_machine} -d ${imports_def} -l ${msvc_import_library}
                   DEPENDS ${imports_def}
                   COMMENT "Making the import library for Microsoft's linker"
                   VERBATIM)
add_custom_target(qm384_msvc_import_library ALL DEPENDS ${msvc_import_library})

install(FILES ${msvc_import_library} DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT development)
install(FILES ${imports_def} DESTINATION ${CMAKE_INSTALL_LIBDIR} RENAME qm384.def COMPONENT development)
# README.txt with Windows line ends, for the kit's width.
math(EXPR QM384_KIT_BITS "${CMAKE_SIZEOF_VOID_P} * 8")
configure_file(${PROJECT_SOURCE_DIR}/packaging/windows/README.txt ${PROJECT_BINARY_DIR}/README.txt @ONLY
               NEWLINE_STYLE CRLF)
install(FILES ${PROJECT_BINARY_DIR}/README.txt DESTINATION . COMPONENT development)
