# cmake -DOBJDUMP=... -DDLL=... -P check_exports.cmake
# The DLL's own name, its export table and its imports, as objdump reads them.
execute_process(COMMAND ${OBJDUMP} -p ${DLL} OUTPUT_VARIABLE dump RESULT_VARIABLE failed)
if(failed)
  message(FATAL_ERROR "objdump cannot read ${DLL}")
endif()

function(expect what actual expected)
  if(NOT actual STREQUAL expected)
    message(SEND_ERROR "${what}: '${actual}', expected '${expected}'")
  endif()
endfunction()

string(REGEX MATCH "\nName[ \t]+[0-9a-f]+ ([^\n]*)" _ "${dump}")
expect("name in the export table" "${CMAKE_MATCH_1}" "qm384.dll")

string(REGEX MATCH "Ordinal Base ([0-9]+)" _ "${dump}")
set(base ${CMAKE_MATCH_1})
string(REGEX MATCHALL "\\+base\\[ *[0-9]+\\]" addresses "${dump}")
list(LENGTH addresses address_count)
expect("entries in the export address table" "${address_count}" "4")

string(REGEX MATCH "\\[Ordinal/Name Pointer\\] Table\n([^\n]+\n)*" names "${dump}")
string(REGEX MATCHALL "\\[ *[0-9]+\\] [^\n]+" names "${names}")
set(exports)
foreach(entry IN LISTS names)
  string(REGEX MATCH "\\[ *([0-9]+)\\] (.+)" _ "${entry}")
  math(EXPR ordinal "${CMAKE_MATCH_1} + ${base}")
  list(APPEND exports "${ordinal} ${CMAKE_MATCH_2}")
endforeach()
expect("exports" "${exports}"
       "1 QM384_Close;2 QM384_Open;3 QM384_Read_All_Channel;4 QM384_Read_Channel")

string(REGEX MATCHALL "DLL Name: [^\n]+" imports "${dump}")
list(TRANSFORM imports REPLACE "DLL Name: " "")
list(TRANSFORM imports TOLOWER)
list(SORT imports)
expect("imported DLLs" "${imports}" "kernel32.dll;msvcrt.dll")
