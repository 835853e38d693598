# Runs two builds of texture_digest and fails unless they print the same digests.
#   cmake -DFIRST=<program> -DFIRST_DIR=<plug-in dir> -DSECOND=<program> -DSECOND_DIR=<plug-in dir>
#         -DPLUGINS=<name;...> [-DSECOND_ENV=NAME=value] -P compare_digests.cmake
# SECOND_ENV sets one environment variable for the second program only (e.g. the noise kernel form it uses).
foreach(side FIRST SECOND)
  set(env_prefix)
  if(${side}_ENV)
    set(env_prefix ${CMAKE_COMMAND} -E env ${${side}_ENV})
  endif()
  execute_process(COMMAND ${env_prefix} ${${side}} ${${side}_DIR} ${PLUGINS} OUTPUT_VARIABLE ${side}_OUT ERROR_VARIABLE ${side}_ERR
                  RESULT_VARIABLE ${side}_RESULT)
  if(NOT ${side}_RESULT EQUAL 0)
    message(FATAL_ERROR "${${side}} failed (${${side}_RESULT}): ${${side}_ERR}")
  endif()
endforeach()
list(LENGTH PLUGINS plugin_count)
string(REGEX MATCHALL "\n" lines "${FIRST_OUT}")
list(LENGTH lines line_count)
math(EXPR expected "${plugin_count} + 1")
if(NOT line_count EQUAL expected)
  message(FATAL_ERROR "expected ${expected} digest lines, got:\n${FIRST_OUT}")
endif()
if(NOT FIRST_OUT STREQUAL SECOND_OUT)
  message(FATAL_ERROR "the digests differ:\n${FIRST}:\n${FIRST_OUT}\n${SECOND}:\n${SECOND_OUT}")
endif()
message(STATUS "identical digests:\n${FIRST_OUT}")
