# qm384_missing(PART WHAT DEBIAN OPTION): ends the configure when PART cannot
# be built, with the Debian package that brings WHAT and the option that
# leaves PART out.
function(qm384_missing part what debian option)
  message(FATAL_ERROR "Building ${part} needs ${what} (Debian: ${debian}); or configure with -D${option}=OFF")
endfunction()

# qm384_debian_headers(TARGET DIR PART DEBIAN OPTION): an interface target TARGET whose include
# folder holds only Debian's /usr/include/DIR, for a header-only library that a cross build or a
# header-only use takes from the build machine (nothing else of /usr/include comes along).
function(qm384_debian_headers target dir part debian option)
  if(NOT IS_DIRECTORY /usr/include/${dir})
    qm384_missing("${part}" "the headers in /usr/include/${dir}" ${debian} ${option})
  endif()
  set(folder ${CMAKE_BINARY_DIR}/${dir}-include)
  file(MAKE_DIRECTORY ${folder})
  file(CREATE_LINK /usr/include/${dir} ${folder}/${dir} SYMBOLIC)
  add_library(${target} INTERFACE)
  target_include_directories(${target} SYSTEM INTERFACE ${folder})
endfunction()
