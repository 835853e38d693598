# The installed files and the binary packages (a .deb and a .tar.gz) that hold them: the plug-ins, texhost, the host
# library with its headers and its CMake package. `cmake --install` installs them; `cpack` in the build folder
# (after building) writes both packages.

# Installed layout: bin/texhost, the plug-ins in lib/proctex/plugins (see add_texture_plugin), the host library in
# lib/, its headers under include/proctex: the public ones in include/proctex/proctex/ (included as
# <proctex/loader.h>, <proctex/proctex.h> ...) and the headers they expose, at their source paths
# ("host/render/renderer.h"), which the public ones include. The CMake package has two components: loader
# (texhost_loader, needing only the C++ library and libdl) and core (texhost_core, with the image libraries).
install(TARGETS texhost RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT runtime)
install(TARGETS texhost_loader EXPORT proctexLoaderTargets ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR}
        COMPONENT development)
install(TARGETS texhost_core EXPORT proctexCoreTargets ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR}
        COMPONENT development)
set(public_headers proctex.h plugin_api.h loader.h renderer.h image.h)
list(TRANSFORM public_headers PREPEND ${PROJECT_SOURCE_DIR}/include/proctex/)
install(FILES ${public_headers} DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/proctex/proctex COMPONENT development)
# Exactly the headers the public ones include, directly or not (the package test compares this list with what
# the public headers reach): the loader's, then the renderer's, then the image files'.
foreach(header frame/plugin_api.h base/float3.h host/plugin/plugin_host.h
               host/render/renderer.h host/render/engine.h host/render/request.h host/plugin/thread_rand.h
               host/worker/child.h host/base/cores.h
               host/image/band.h host/image/geometry.h
               host/image/image_io.h host/image/byte_sink.h host/image/encoding.h host/image/exr_stream.h
               host/image/ramp.h host/image/file_commit.h host/image/image_error.h)
  get_filename_component(dir ${header} DIRECTORY)
  install(FILES ${PROJECT_SOURCE_DIR}/${header} DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/proctex/${dir}
          COMPONENT development)
endforeach()

include(CMakePackageConfigHelpers)
set(proctex_cmake_dir ${CMAKE_INSTALL_LIBDIR}/cmake/proctex)
install(EXPORT proctexLoaderTargets NAMESPACE proctex:: DESTINATION ${proctex_cmake_dir} COMPONENT development)
install(EXPORT proctexCoreTargets NAMESPACE proctex:: DESTINATION ${proctex_cmake_dir} COMPONENT development)
set(PROCTEX_PLUGIN_INSTALL_DIR ${CMAKE_INSTALL_LIBDIR}/proctex/plugins)
configure_package_config_file(proctexConfig.cmake.in ${CMAKE_CURRENT_BINARY_DIR}/proctexConfig.cmake
                              INSTALL_DESTINATION ${proctex_cmake_dir} PATH_VARS PROCTEX_PLUGIN_INSTALL_DIR)
write_basic_package_version_file(${CMAKE_CURRENT_BINARY_DIR}/proctexConfigVersion.cmake
                                 COMPATIBILITY SameMajorVersion)
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/proctexConfig.cmake ${CMAKE_CURRENT_BINARY_DIR}/proctexConfigVersion.cmake
        DESTINATION ${proctex_cmake_dir} COMPONENT development)

# The packages.
set(CPACK_PACKAGE_NAME proctex)
set(CPACK_PACKAGE_VENDOR "proctex")
set(CPACK_PACKAGE_CONTACT "proctex maintainers <proctex@localhost>")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Procedural texture plug-ins (weave, bricks, marble, wood, clouds) and texhost")
string(CONCAT CPACK_PACKAGE_DESCRIPTION
       "Five procedural texture plug-ins loaded as shared libraries through a five-function C interface, texhost\n"
       "(describe, render to PNG/OpenEXR/normal maps, gallery) and the static host library with its headers.")
set(CPACK_GENERATOR DEB TGZ)
set(CPACK_STRIP_FILES ON)
set(CPACK_PACKAGE_FILE_NAME ${CPACK_PACKAGE_NAME}-${PROJECT_VERSION}-${CMAKE_SYSTEM_NAME}-${CMAKE_SYSTEM_PROCESSOR})

# Debian: the runtime dependencies come from the binaries themselves; building against the static host library
# also needs the image libraries' development files.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION graphics)
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "libpng-dev, libopenexr-dev")
set(CPACK_DEBIAN_PACKAGE_MAINTAINER ${CPACK_PACKAGE_CONTACT})

include(CPack)
