# Build settings shared by every target, and the one function that builds a texture plug-in.

# Warnings for all project code, errors with TEXTURE_WERROR (CI).
add_library(texture_warnings INTERFACE)
target_compile_options(texture_warnings INTERFACE -Wall -Wextra -Wpedantic -Wshadow -Wfloat-conversion
                       $<$<BOOL:${TEXTURE_WERROR}>:-Werror>)

# Floating point must give the same bits on every compiler, -march and optimisation level:
#  - no contraction of a * b + c into a fused multiply-add (it skips a rounding);
#  - no fast-math family flag (it breaks IEEE semantics);
#  - gcc's SLP vectoriser is off: gcc 12 at -O2 reuses an unrounded double product where the code stores a float
#    and reads it back (the hard-noise shaping followed by the octave sum is such a place).
add_compile_options(-ffp-contract=off -fno-fast-math)
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
  add_compile_options(-fno-tree-slp-vectorize)
endif()

set(TEXTURE_EXPORTS_MAP ${CMAKE_SOURCE_DIR}/frame/exports.map)
# Where the plug-ins are installed: plugins/ in the Windows zip (cmake/windows/package.cmake), lib/proctex/plugins
# elsewhere.
if(WIN32)
  set(TEXTURE_PLUGIN_INSTALL_DIR plugins)
else()
  set(TEXTURE_PLUGIN_INSTALL_DIR ${CMAKE_INSTALL_LIBDIR}/proctex/plugins)
endif()
# A plug-in module's file name ends in .dll on Windows, .so elsewhere. On Windows the export table holds what the
# sources mark dllexport (the five entry points) and the modules carry their own copy of the compiler's run-time
# support, so that they need no DLL besides the system's (KERNEL32.dll and the C library, msvcrt.dll); elsewhere a
# version script keeps the five names.
if(WIN32)
  set(TEXTURE_MODULE_SUFFIX ".dll")
  set(TEXTURE_MODULE_LINK_OPTIONS -static-libgcc -static-libstdc++ -Wl,--no-undefined)
else()
  set(TEXTURE_MODULE_SUFFIX ".so")
  set(TEXTURE_MODULE_LINK_OPTIONS -Wl,--version-script=${TEXTURE_EXPORTS_MAP} -Wl,--no-undefined)
endif()
set_property(GLOBAL PROPERTY TEXTURE_PLUGIN_TARGETS "")

# add_texture_plugin(<name> [OVERSAMPLING] SOURCES <files>... [VARIANT <variant> OPTIONS <flags>...])
#
# Builds <name>_texture, a static library of the texture's sources (description data, evaluation step, pattern)
# that tests link directly, and <name>.so (<name>.dll on Windows), the plug-in module: the frame's exports, the
# single-sample or oversampling driver, the texture and the noise (on Windows also frame_msvcrt_sincos, the C
# library's sine and cosine). The module exports exactly the five entry points.
#
# With VARIANT (and tests on, in a build other than a sanitizer one), also <name>_<variant>: the same module with the frame and the texture compiled again
# with OPTIONS and the noise from texture_noise_<variant> (noise/CMakeLists.txt), as
# plugins_<variant>/<name>.so; the global property TEXTURE_MODULES_<variant> lists these targets.
function(add_texture_plugin name)
  cmake_parse_arguments(ARG "OVERSAMPLING" "VARIANT" "SOURCES;OPTIONS" ${ARGN})

  add_library(${name}_texture STATIC ${ARG_SOURCES})
  target_link_libraries(${name}_texture PUBLIC texture_frame texture_noise PRIVATE texture_warnings)
  set_target_properties(${name}_texture PROPERTIES CXX_VISIBILITY_PRESET hidden VISIBILITY_INLINES_HIDDEN ON)

  if(ARG_OVERSAMPLING)
    set(driver_part driver_oversample)
  else()
    set(driver_part driver_single)
  endif()
  set(driver frame_${driver_part})
  add_library(${name} MODULE $<TARGET_OBJECTS:frame_exports> $<TARGET_OBJECTS:${driver}>
                             $<$<BOOL:${WIN32}>:$<TARGET_OBJECTS:frame_msvcrt_sincos>>)
  target_link_libraries(${name} PRIVATE ${name}_texture)
  # Test-only modules (test_*) go to their own folder, so that the plug-in folder holds the product alone.
  if(name MATCHES "^test_")
    set(module_dir ${CMAKE_BINARY_DIR}/test_plugins)
  else()
    set(module_dir ${CMAKE_BINARY_DIR}/plugins)
  endif()
  set_target_properties(${name} PROPERTIES PREFIX "" SUFFIX ${TEXTURE_MODULE_SUFFIX} LINKER_LANGUAGE CXX
                                           LIBRARY_OUTPUT_DIRECTORY ${module_dir})
  target_link_options(${name} PRIVATE ${TEXTURE_MODULE_LINK_OPTIONS})
  set_property(TARGET ${name} APPEND PROPERTY LINK_DEPENDS ${TEXTURE_EXPORTS_MAP})

  set_property(GLOBAL APPEND PROPERTY TEXTURE_MODULE_TARGETS ${name})
  if(NOT name MATCHES "^test_")
    install(TARGETS ${name} LIBRARY DESTINATION ${TEXTURE_PLUGIN_INSTALL_DIR} COMPONENT plugins)
    set_property(GLOBAL APPEND PROPERTY TEXTURE_PLUGIN_TARGETS ${name})
  endif()

  if(ARG_VARIANT AND TEXTURE_BUILD_TESTS AND NOT TEXTURE_SANITIZER_BUILD)
    set(variant ${name}_${ARG_VARIANT})
    add_library(${variant} MODULE ${PROJECT_SOURCE_DIR}/frame/exports.cpp
                                  ${PROJECT_SOURCE_DIR}/frame/${driver_part}.cpp ${ARG_SOURCES})
    target_link_libraries(${variant} PRIVATE texture_frame texture_noise_${ARG_VARIANT} texture_warnings)
    target_compile_options(${variant} PRIVATE ${ARG_OPTIONS})
    set_target_properties(${variant} PROPERTIES PREFIX "" OUTPUT_NAME ${name} SUFFIX ${TEXTURE_MODULE_SUFFIX}
                                                LIBRARY_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/plugins_${ARG_VARIANT}
                                                CXX_VISIBILITY_PRESET hidden VISIBILITY_INLINES_HIDDEN ON)
    target_link_options(${variant} PRIVATE ${TEXTURE_MODULE_LINK_OPTIONS})
    set_property(TARGET ${variant} APPEND PROPERTY LINK_DEPENDS ${TEXTURE_EXPORTS_MAP})
    set_property(GLOBAL APPEND PROPERTY TEXTURE_MODULES_${ARG_VARIANT} ${variant})
  endif()
endfunction()

# add_texture_test(<name> SOURCES <files>... [LIBS <targets>...] [TEST_PREFIX <prefix>] [LABEL <label>]
#                  [DIGEST_FILTER <gtest filter>] [PROPERTIES <test properties>...])
#
# A GoogleTest executable registered with CTest (its test names prefixed with <prefix>). Tests that load plug-in
# modules find them through the TEXTURE_PLUGIN_DIR definition; every test is built after the plug-ins. No-op when
# tests are off.
#
# LABEL (default: unit) is the CTest label of all its tests, for `ctest -L`:
#   unit     fast, in this process (plug-ins loaded as libraries): the quick loop while editing;
#   process  starts texhost, worker or server processes, or builds and installs;
#   digest   the same bits from two builds, or from a build and the literal reading of the noise.
# The tests that DIGEST_FILTER matches (a --gtest_filter pattern) are labelled digest instead. PROPERTIES are set
# on every test of the executable.
function(add_texture_test name)
  if(NOT TEXTURE_BUILD_TESTS)
    return()
  endif()
  cmake_parse_arguments(ARG "" "TEST_PREFIX;LABEL;DIGEST_FILTER" "SOURCES;LIBS;PROPERTIES" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} texture_test_support GTest::gtest_main texture_warnings)
  discover_texture_tests(${name} TEST_PREFIX "${ARG_TEST_PREFIX}" LABEL "${ARG_LABEL}"
                         DIGEST_FILTER "${ARG_DIGEST_FILTER}" PROPERTIES ${ARG_PROPERTIES})
  add_dependencies(${name} texture_plugins)
endfunction()

# discover_texture_tests(<executable> [TEST_PREFIX <prefix>] [LABEL <label>] [DIGEST_FILTER <gtest filter>]
#                        [PROPERTIES <test properties>...])
#
# The CTest registration of add_texture_test, on its own for an executable whose suite is registered once more
# (under another prefix and environment).
function(discover_texture_tests name)
  cmake_parse_arguments(ARG "" "TEST_PREFIX;LABEL;DIGEST_FILTER" "PROPERTIES" ${ARGN})
  if(NOT ARG_LABEL)
    set(ARG_LABEL unit)
  endif()
  set(options DISCOVERY_TIMEOUT 60 TEST_PREFIX "${ARG_TEST_PREFIX}")
  if(ARG_DIGEST_FILTER)
    gtest_discover_tests(${name} ${options} TEST_FILTER "-${ARG_DIGEST_FILTER}"
                         PROPERTIES LABELS ${ARG_LABEL} ${ARG_PROPERTIES})
    gtest_discover_tests(${name} ${options} TEST_FILTER "${ARG_DIGEST_FILTER}"
                         PROPERTIES LABELS digest ${ARG_PROPERTIES})
  else()
    gtest_discover_tests(${name} ${options} PROPERTIES LABELS ${ARG_LABEL} ${ARG_PROPERTIES})
  endif()
endfunction()
