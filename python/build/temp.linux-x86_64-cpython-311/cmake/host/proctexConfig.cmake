# CMake package of the texture plug-ins' host library, in two components:
#
#   loader  proctex::texhost_loader: open, describe and evaluate plug-ins (<proctex/loader.h>,
#           <proctex/plugin_api.h>). Needs only the C++ library and libdl.
#   core    proctex::texhost_core: the loader, rendering on every core and the image files (<proctex/proctex.h>,
#           <proctex/renderer.h>, <proctex/image.h>). Needs libpng, zlib, OpenEXR and threads, looked up here.
#
# find_package(proctex CONFIG) without components gives both; find_package(proctex CONFIG COMPONENTS loader)
# gives the loader alone and looks up none of the image libraries. Both targets require C++20. Linking
# texhost_core makes the program export rand and srand (the library's per-thread generator, which the
# oversampling plug-ins draw from). proctex_PLUGIN_DIR is the folder holding the installed plug-ins.

####### Expanded from @PACKAGE_INIT@ by configure_package_config_file() #######
####### Any changes to this file will be overwritten by the next CMake run ####
####### The input file was proctexConfig.cmake.in                            ########

get_filename_component(PACKAGE_PREFIX_DIR "${CMAKE_CURRENT_LIST_DIR}/../../../" ABSOLUTE)

macro(set_and_check _var _file)
  set(${_var} "${_file}")
  if(NOT EXISTS "${_file}")
    message(FATAL_ERROR "File or directory ${_file} referenced by variable ${_var} does not exist !")
  endif()
endmacro()

macro(check_required_components _NAME)
  foreach(comp ${${_NAME}_FIND_COMPONENTS})
    if(NOT ${_NAME}_${comp}_FOUND)
      if(${_NAME}_FIND_REQUIRED_${comp})
        set(${_NAME}_FOUND FALSE)
      endif()
    endif()
  endforeach()
endmacro()

####################################################################################

# Before the dependencies: their own package files set PACKAGE_PREFIX_DIR to their prefix.
set_and_check(proctex_PLUGIN_DIR "${PACKAGE_PREFIX_DIR}/lib/proctex/plugins")

set(_proctex_components ${proctex_FIND_COMPONENTS})
if(NOT _proctex_components)
  set(_proctex_components loader core)
endif()
foreach(_proctex_component IN LISTS _proctex_components)
  if(NOT _proctex_component MATCHES "^(loader|core)$")
    set(proctex_FOUND FALSE)
    set(proctex_NOT_FOUND_MESSAGE "unknown component ${_proctex_component} (proctex has loader and core)")
    return()
  endif()
endforeach()

# The loader: the core's targets refer to it.
include("${CMAKE_CURRENT_LIST_DIR}/proctexLoaderTargets.cmake")
set(proctex_loader_FOUND TRUE)

if(core IN_LIST _proctex_components)
  include(CMakeFindDependencyMacro)
  find_dependency(Threads)
  find_dependency(PNG)
  find_dependency(ZLIB)
  find_dependency(OpenEXR CONFIG)
  include("${CMAKE_CURRENT_LIST_DIR}/proctexCoreTargets.cmake")
  set(proctex_core_FOUND TRUE)
endif()

check_required_components(proctex)
