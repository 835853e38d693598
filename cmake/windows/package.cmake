# The zip for developers of Windows hosts (cpack, or cpack --preset windows, in the Windows build): the five
# plug-in DLLs, the plug-in interface header with the one header it includes, and README.txt.
#
#   proctex-plugins-<version>-windows-x86_64/
#     README.txt                  what the DLLs need, how a host loads them, what is the same on every system
#     plugins/<name>.dll          the five plug-ins (add_texture_plugin installs them here on Windows)
#     include/proctex/plugin_api.h, include/frame/plugin_api.h, include/base/float3.h
#                                 the interface, included as <proctex/plugin_api.h> with include/ on the path
install(FILES ${PROJECT_SOURCE_DIR}/include/proctex/plugin_api.h DESTINATION include/proctex COMPONENT plugins)
install(FILES ${PROJECT_SOURCE_DIR}/frame/plugin_api.h DESTINATION include/frame COMPONENT plugins)
install(FILES ${PROJECT_SOURCE_DIR}/base/float3.h DESTINATION include/base COMPONENT plugins)
configure_file(${CMAKE_CURRENT_LIST_DIR}/README.txt.in ${PROJECT_BINARY_DIR}/package/README.txt @ONLY
               NEWLINE_STYLE CRLF)
install(FILES ${PROJECT_BINARY_DIR}/package/README.txt DESTINATION . COMPONENT plugins)

set(CPACK_PACKAGE_NAME proctex-plugins)
set(CPACK_PACKAGE_VENDOR "proctex")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
    "Procedural texture plug-ins (weave, bricks, marble, wood, clouds) for Windows hosts")
set(CPACK_GENERATOR ZIP)
set(CPACK_STRIP_FILES ON)
set(CPACK_PACKAGE_FILE_NAME proctex-plugins-${PROJECT_VERSION}-windows-x86_64)
set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY ON)
set(CPACK_PACKAGE_DIRECTORY ${PROJECT_BINARY_DIR}/package)
include(CPack)
