# The binary packages: a .deb and a .tar.gz holding the plug-ins, texhost, the host library with its headers and
# its CMake package. `cpack` in the build folder (after building) writes both.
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
