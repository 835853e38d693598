# Installs the build into a scratch prefix, builds the example host against it and runs it: the installed
# package is enough for a host program of its own. Run by CTest with BUILD_DIR, SOURCE_DIR, WORK_DIR and the
# parent build's compiler settings. The README's host program is built and run the same way.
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
message(STATUS "example host rendered ${count} plug-ins from the installed package")
