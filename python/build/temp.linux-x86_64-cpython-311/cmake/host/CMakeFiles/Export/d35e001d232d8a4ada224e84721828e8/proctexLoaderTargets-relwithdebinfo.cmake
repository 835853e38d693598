#----------------------------------------------------------------
# Generated CMake target import file for configuration "RelWithDebInfo".
#----------------------------------------------------------------

# Commands may need to know the format version.
set(CMAKE_IMPORT_FILE_VERSION 1)

# Import target "proctex::texhost_loader" for configuration "RelWithDebInfo"
set_property(TARGET proctex::texhost_loader APPEND PROPERTY IMPORTED_CONFIGURATIONS RELWITHDEBINFO)
set_target_properties(proctex::texhost_loader PROPERTIES
  IMPORTED_LINK_INTERFACE_LANGUAGES_RELWITHDEBINFO "CXX"
  IMPORTED_LOCATION_RELWITHDEBINFO "${_IMPORT_PREFIX}/lib/libtexhost_loader.a"
  )

list(APPEND _cmake_import_check_targets proctex::texhost_loader )
list(APPEND _cmake_import_check_files_for_proctex::texhost_loader "${_IMPORT_PREFIX}/lib/libtexhost_loader.a" )

# Commands beyond this point should not need to know the version.
set(CMAKE_IMPORT_FILE_VERSION)
