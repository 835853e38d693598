# Writes the Windows zip with cpack into a fresh folder and checks it: exactly the expected files, the headers as
# in the source tree, a README naming the five entry points, and each DLL (stripped by cpack) still exporting the
# five and importing from KERNEL32.dll and msvcrt.dll alone (check_dll.cmake), and a C host (zip_host.c) compiling
# against the zip's include folder alone.
#   cmake -DBUILD_DIR=<windows build> -DSOURCE_DIR=<source> -DOBJDUMP=<objdump> -DC_COMPILER=<cc> -DVERSION=<x.y.z>
#         -DPLUGINS=<name,...> -P check_package.cmake
string(REPLACE "," ";" PLUGINS "${PLUGINS}")
set(work ${BUILD_DIR}/package-check)
file(REMOVE_RECURSE ${work})
file(MAKE_DIRECTORY ${work})
execute_process(COMMAND cpack -G ZIP --config ${BUILD_DIR}/CPackConfig.cmake -B ${work}
                WORKING_DIRECTORY ${BUILD_DIR} RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE output)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "cpack failed:\n${output}")
endif()
set(top proctex-plugins-${VERSION}-windows-x86_64)
set(zip ${work}/${top}.zip)
if(NOT EXISTS ${zip})
  message(FATAL_ERROR "cpack wrote no ${top}.zip:\n${output}")
endif()

execute_process(COMMAND ${CMAKE_COMMAND} -E tar tf ${zip} OUTPUT_VARIABLE listing RESULT_VARIABLE result)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "cannot list ${zip}")
endif()
string(REPLACE "\n" ";" entries "${listing}")
set(files)
foreach(entry IN LISTS entries)
  if(entry AND NOT entry MATCHES "/$")
    list(APPEND files ${entry})
  endif()
endforeach()
list(SORT files)
set(expected ${top}/README.txt ${top}/include/base/float3.h ${top}/include/frame/plugin_api.h
             ${top}/include/proctex/plugin_api.h)
foreach(plugin IN LISTS PLUGINS)
  list(APPEND expected ${top}/plugins/${plugin}.dll)
endforeach()
list(SORT expected)
if(NOT files STREQUAL expected)
  message(FATAL_ERROR "${top}.zip holds\n  ${files}\nexpected\n  ${expected}")
endif()

file(MAKE_DIRECTORY ${work}/unpacked)
execute_process(COMMAND ${CMAKE_COMMAND} -E tar xf ${zip} WORKING_DIRECTORY ${work}/unpacked RESULT_VARIABLE result)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "cannot unpack ${zip}")
endif()
set(root ${work}/unpacked/${top})
foreach(header frame/plugin_api.h base/float3.h proctex/plugin_api.h)
  set(source ${SOURCE_DIR}/${header})
  if(header STREQUAL "proctex/plugin_api.h")
    set(source ${SOURCE_DIR}/include/proctex/plugin_api.h)
  endif()
  execute_process(COMMAND ${CMAKE_COMMAND} -E compare_files ${source} ${root}/include/${header}
                  RESULT_VARIABLE different)
  if(different)
    message(FATAL_ERROR "include/${header} in the zip is not ${source}")
  endif()
endforeach()
file(READ ${root}/README.txt readme)
foreach(name plugin_tex_getversion plugin_getinfo plugin_init plugin_but_changed plugin_tex_doit msvcrt.dll ${PLUGINS})
  if(NOT readme MATCHES "${name}")
    message(FATAL_ERROR "README.txt does not mention ${name}")
  endif()
endforeach()
foreach(plugin IN LISTS PLUGINS)
  execute_process(COMMAND ${CMAKE_COMMAND} -DOBJDUMP=${OBJDUMP} -DDLL=${root}/plugins/${plugin}.dll
                          -P ${CMAKE_CURRENT_LIST_DIR}/check_dll.cmake
                  RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE output)
  if(NOT result EQUAL 0)
    message(FATAL_ERROR "plugins/${plugin}.dll in the zip:\n${output}")
  endif()
endforeach()
# A C11 host compiles against the zip's include folder alone.
execute_process(COMMAND ${C_COMPILER} -std=c11 -Wall -Wextra -Werror -I${root}/include -c
                        ${CMAKE_CURRENT_LIST_DIR}/zip_host.c -o ${work}/zip_host.o
                RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE output)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "a C host does not compile against the zip's headers:\n${output}")
endif()
message(STATUS "${top}.zip: ${files}")
