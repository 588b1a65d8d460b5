# qm384_missing(PART WHAT DEBIAN OPTION): ends the configure when PART cannot
# be built, with the Debian package that brings WHAT and the option that
# leaves PART out.
function(qm384_missing part what debian option)
  message(FATAL_ERROR "Building ${part} needs ${what} (Debian: ${debian}); or configure with -D${option}=OFF")
endfunction()
