# Installs the build into a scratch prefix, builds the example host against it and runs it: the installed
# package is enough for a host program of its own. Run by CTest with BUILD_DIR, SOURCE_DIR, WORK_DIR and the
# parent build's compiler settings. The README's host program is built and run the same way; so are a program that
# asks for the loader component alone (loader_only/) and one linked without exporting rand and srand, whose
# oversampled renders must be refused. The public headers must compile on their own as C++20, and the install
# must hold exactly the headers they include.
file(REMOVE_RECURSE ${WORK_DIR})
function(run)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE out)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "failed (${rc}): ${ARGN}\n${out}")
  endif()
endfunction()
run(${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix ${WORK_DIR}/prefix)
# The README's host program, exactly as the README shows it (its first C++ block).
file(READ ${README} readme)
string(REGEX MATCH "```cpp\n([^`]*)```" block "${readme}")
if(NOT CMAKE_MATCH_1)
  message(FATAL_ERROR "no C++ block in ${README}")
endif()
file(WRITE ${WORK_DIR}/readme_host.cpp "${CMAKE_MATCH_1}")
run(${CMAKE_COMMAND} -S ${SOURCE_DIR} -B ${WORK_DIR}/build -G Ninja -DCMAKE_PREFIX_PATH=${WORK_DIR}/prefix
    -DREADME_HOST_SOURCE=${WORK_DIR}/readme_host.cpp
    -DCMAKE_CXX_COMPILER=${CXX_COMPILER} "-DCMAKE_CXX_FLAGS=${CXX_FLAGS}" "-DCMAKE_EXE_LINKER_FLAGS=${LINKER_FLAGS}")
run(${CMAKE_COMMAND} --build ${WORK_DIR}/build)
file(MAKE_DIRECTORY ${WORK_DIR}/images)
run(${WORK_DIR}/build/minimal_host ${WORK_DIR}/images)
file(GLOB images ${WORK_DIR}/images/*.png)
list(LENGTH images count)
if(count EQUAL 0)
  message(FATAL_ERROR "the example host wrote no image")
endif()
file(MAKE_DIRECTORY ${WORK_DIR}/readme)
execute_process(COMMAND ${WORK_DIR}/build/readme_host WORKING_DIRECTORY ${WORK_DIR}/readme RESULT_VARIABLE rc
                OUTPUT_VARIABLE out ERROR_VARIABLE out)
if(NOT rc EQUAL 0 OR NOT EXISTS ${WORK_DIR}/readme/bricks.exr)
  message(FATAL_ERROR "the README's host program failed (${rc}) or wrote no bricks.exr:\n${out}")
endif()

# A host linked without the export of rand and srand: it checks its own refusals (unexported_host.cpp).
run(${WORK_DIR}/build/unexported_host)

# A program that needs only the loader: configured with every image library's lookup disabled, built as C++20.
run(${CMAKE_COMMAND} -S ${SOURCE_DIR}/loader_only -B ${WORK_DIR}/loader_build -G Ninja
    -DCMAKE_PREFIX_PATH=${WORK_DIR}/prefix
    -DCMAKE_CXX_COMPILER=${CXX_COMPILER} "-DCMAKE_CXX_FLAGS=${CXX_FLAGS}" "-DCMAKE_EXE_LINKER_FLAGS=${LINKER_FLAGS}")
run(${CMAKE_COMMAND} --build ${WORK_DIR}/loader_build)
execute_process(COMMAND ${WORK_DIR}/loader_build/loader_host RESULT_VARIABLE rc OUTPUT_VARIABLE out
                ERROR_VARIABLE out)
string(REGEX MATCHALL "[a-z_]+\\.so [^\n]+\n" lines "${out}")
list(LENGTH lines evaluated)
if(NOT rc EQUAL 0 OR NOT evaluated EQUAL count)
  message(FATAL_ERROR "the loader-only host failed (${rc}) or evaluated ${evaluated} of ${count} plug-ins:\n${out}")
endif()

# Each public header compiles on its own as C++20 with nothing but the installed headers, and the install holds
# the public headers and exactly the headers they reach.
set(include_dir ${WORK_DIR}/prefix/include/proctex)
foreach(header proctex plugin_api loader renderer image)
  file(WRITE ${WORK_DIR}/headers/${header}.cpp "#include <proctex/${header}.h>\n")
  run(${CXX_COMPILER} -std=c++20 -Wall -Wextra -Wpedantic -Werror -fsyntax-only -I${include_dir}
      ${WORK_DIR}/headers/${header}.cpp)
endforeach()
execute_process(COMMAND ${CXX_COMPILER} -std=c++20 -MM -I${include_dir} ${WORK_DIR}/headers/proctex.cpp
                RESULT_VARIABLE rc OUTPUT_VARIABLE deps ERROR_VARIABLE deps)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "cannot list what the public headers include:\n${deps}")
endif()
string(REPLACE "\\\n" " " deps "${deps}")
separate_arguments(deps UNIX_COMMAND "${deps}")
set(reached)
foreach(file IN LISTS deps)
  if(file MATCHES "\\.h$")
    file(RELATIVE_PATH file ${include_dir} ${file})
    list(APPEND reached ${file})
  endif()
endforeach()
file(GLOB_RECURSE installed RELATIVE ${include_dir} ${include_dir}/*)
list(SORT reached)
list(REMOVE_DUPLICATES reached)
list(SORT installed)
if(NOT reached STREQUAL installed)
  set(extra ${installed})
  list(REMOVE_ITEM extra ${reached})
  set(missing ${reached})
  list(REMOVE_ITEM missing ${installed})
  message(FATAL_ERROR "the installed headers are not those the public headers include: installed but not "
                      "included: ${extra}; included but not installed: ${missing}")
endif()
message(STATUS "example host rendered ${count} plug-ins from the installed package")
