# Installs the build into a scratch prefix, builds the example host against it and runs it: the installed
# package is enough for a host program of its own. Run by CTest with BUILD_DIR, SOURCE_DIR, WORK_DIR and the
# parent build's compiler settings.
file(REMOVE_RECURSE ${WORK_DIR})
function(run)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE out)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "failed (${rc}): ${ARGN}\n${out}")
  endif()
endfunction()
run(${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix ${WORK_DIR}/prefix)
run(${CMAKE_COMMAND} -S ${SOURCE_DIR} -B ${WORK_DIR}/build -G Ninja -DCMAKE_PREFIX_PATH=${WORK_DIR}/prefix
    -DCMAKE_CXX_COMPILER=${CXX_COMPILER} "-DCMAKE_CXX_FLAGS=${CXX_FLAGS}" "-DCMAKE_EXE_LINKER_FLAGS=${LINKER_FLAGS}")
run(${CMAKE_COMMAND} --build ${WORK_DIR}/build)
file(MAKE_DIRECTORY ${WORK_DIR}/images)
run(${WORK_DIR}/build/minimal_host ${WORK_DIR}/images)
file(GLOB images ${WORK_DIR}/images/*.png)
list(LENGTH images count)
if(count EQUAL 0)
  message(FATAL_ERROR "the example host wrote no image")
endif()
message(STATUS "example host rendered ${count} plug-ins from the installed package")
