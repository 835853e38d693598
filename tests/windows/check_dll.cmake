# Checks one plug-in DLL's PE tables with objdump -p: the export table names exactly the five entry points, with
# plugin_init and plugin_but_changed at one address, and the import table names no DLL but KERNEL32.dll and
# msvcrt.dll (what every Windows system has: the module carries its own copy of the compiler's run-time support).
# And with objdump -d, that its code holds no x87 sine or cosine
# instruction (FSIN, FCOS, FSINCOS: mingw-w64's own sin and cos; the plug-ins take msvcrt.dll's,
# frame/msvcrt_sincos.cpp).
#   cmake -DOBJDUMP=<x86_64-w64-mingw32-objdump> -DDLL=<file> -P check_dll.cmake
execute_process(COMMAND ${OBJDUMP} -p ${DLL} OUTPUT_VARIABLE dump RESULT_VARIABLE result ERROR_VARIABLE error)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "${OBJDUMP} -p ${DLL} failed: ${error}")
endif()
if(NOT dump MATCHES "file format pei-x86-64")
  message(FATAL_ERROR "${DLL} is not a 64-bit x86 PE file")
endif()

# The name pointer table: one "[ordinal] name" line per exported name, after its heading and up to a blank line.
string(FIND "${dump}" "[Ordinal/Name Pointer] Table" at)
if(at EQUAL -1)
  message(FATAL_ERROR "${DLL} has no export name table")
endif()
string(SUBSTRING "${dump}" ${at} -1 table)
string(FIND "${table}" "\n\n" end)
string(SUBSTRING "${table}" 0 ${end} table)
string(REGEX MATCHALL "\\[ *[0-9]+\\] [^\n]+" rows "${table}")
set(exports)
foreach(row IN LISTS rows)
  string(REGEX REPLACE "^\\[ *[0-9]+\\] " "" name "${row}")
  list(APPEND exports ${name})
endforeach()
list(SORT exports)
set(expected plugin_but_changed plugin_getinfo plugin_init plugin_tex_doit plugin_tex_getversion)
if(NOT exports STREQUAL expected)
  message(FATAL_ERROR "${DLL} exports [${exports}], expected exactly [${expected}]")
endif()

# plugin_init and plugin_but_changed are one function: the same address in the export address table (its rows and
# the name table's are indexed alike).
foreach(name plugin_init plugin_but_changed)
  string(REGEX MATCH "\\[ *([0-9]+)\\] ${name}\n" row "${table}")
  set(index ${CMAKE_MATCH_1})
  string(REGEX MATCH "\\[ *${index}\\] \\+base\\[ *[0-9]+\\] ([0-9a-f]+) Export RVA" address "${dump}")
  set(${name}_rva "${CMAKE_MATCH_1}")
endforeach()
if(NOT plugin_init_rva OR NOT plugin_init_rva STREQUAL plugin_but_changed_rva)
  message(FATAL_ERROR "${DLL}: plugin_init (${plugin_init_rva}) and plugin_but_changed (${plugin_but_changed_rva}) "
                      "are not one function")
endif()

string(REGEX MATCHALL "DLL Name: [^\n]+" imports "${dump}")
set(dlls)
foreach(line IN LISTS imports)
  string(REGEX REPLACE "^DLL Name: " "" dll "${line}")
  string(TOLOWER "${dll}" dll)
  list(APPEND dlls ${dll})
endforeach()
list(REMOVE_DUPLICATES dlls)
list(SORT dlls)
if(NOT dlls STREQUAL "kernel32.dll;msvcrt.dll")
  message(FATAL_ERROR "${DLL} imports from [${dlls}], expected KERNEL32.dll and msvcrt.dll alone")
endif()
execute_process(COMMAND ${OBJDUMP} -d ${DLL} OUTPUT_VARIABLE code RESULT_VARIABLE result)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "${OBJDUMP} -d ${DLL} failed")
endif()
string(REGEX MATCH "\t(fsin|fcos|fsincos)( |\n)" x87 "${code}")
if(x87)
  message(FATAL_ERROR "${DLL} computes a sine or cosine with the x87 instruction ${x87}")
endif()
message(STATUS "${DLL}: exports [${exports}] (plugin_init = plugin_but_changed at ${plugin_init_rva}), "
               "imports from [${dlls}]")
