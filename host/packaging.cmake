# The installed files and the binary packages (a .deb and a .tar.gz) that hold them: the plug-ins, texhost, the host
# library with its headers and its CMake package. `cmake --install` installs them; `cpack` in the build folder
# (after building) writes both packages.

# Installed layout: bin/texhost, the plug-ins in lib/proctex/plugins (see add_texture_plugin), the host library and
# its headers under include/proctex (host/*.h and frame/plugin_api.h, included as "host/render/renderer.h").
install(TARGETS texhost RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT runtime)
install(TARGETS texhost_loader texhost_core EXPORT proctexTargets ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT development)
foreach(header base/cores.h plugin/plugin_host.h plugin/thread_rand.h render/renderer.h render/request.h
               render/engine.h render/local_engine.h render/height_normal.h worker/child.h worker/client.h
               worker/engine_factory.h image/geometry.h image/image_error.h image/encoding.h image/image_io.h
               image/ramp.h image/file_commit.h image/band.h image/byte_sink.h image/exr_stream.h image/png_stream.h
               image/image_writer.h)
  get_filename_component(dir ${header} DIRECTORY)
  install(FILES ${header} DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/proctex/host/${dir} COMPONENT development)
endforeach()
install(FILES ${PROJECT_SOURCE_DIR}/base/float3.h DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/proctex/base
        COMPONENT development)
install(FILES ${PROJECT_SOURCE_DIR}/frame/plugin_api.h DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/proctex/frame
        COMPONENT development)

include(CMakePackageConfigHelpers)
set(proctex_cmake_dir ${CMAKE_INSTALL_LIBDIR}/cmake/proctex)
install(EXPORT proctexTargets NAMESPACE proctex:: DESTINATION ${proctex_cmake_dir} COMPONENT development)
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
