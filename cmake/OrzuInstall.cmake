# Installation: the libraries with the picker and plug-ins in one folder
# (the utilities library finds the picker in its own folder, the picker its
# plug-ins in its own), the public headers, the tool, a CMake package with
# the imported target orzu::orzu and a pkg-config file. Run paths are
# relative, so an installed tree works wherever it is moved.
include(CMakePackageConfigHelpers)

set(ORZU_INSTALL_CMAKEDIR ${CMAKE_INSTALL_LIBDIR}/cmake/orzu)
# Where the installed library lies, for the package file: a DLL with its
# import library on Windows, a shared object elsewhere.
if(WIN32)
  set(ORZU_LIBRARY_PATH ${CMAKE_INSTALL_BINDIR}/orzu.dll)
  set(ORZU_IMPORT_LIBRARY_PATH ${CMAKE_INSTALL_LIBDIR}/orzu.dll.a)
else()
  set(ORZU_LIBRARY_PATH ${CMAKE_INSTALL_LIBDIR}/liborzu.so.${PROJECT_VERSION})
  set(ORZU_IMPORT_LIBRARY_PATH "")
  set(ORZU_SONAME liborzu.so.${PROJECT_VERSION_MAJOR})
endif()

# The picker, the plug-ins and whatever shared libraries they share: every
# shared library that the platform folder builds.
set(orzu_installed_libraries orzu vexlor_sampling_utils)
get_property(orzu_platform_targets DIRECTORY ${PROJECT_SOURCE_DIR}/platform PROPERTY BUILDSYSTEM_TARGETS)
foreach(part IN LISTS orzu_platform_targets)
  get_target_property(part_type ${part} TYPE)
  if(part_type STREQUAL "SHARED_LIBRARY" OR part_type STREQUAL "MODULE_LIBRARY")
    list(APPEND orzu_installed_libraries ${part})
  endif()
endforeach()
# Built and installed trees use the same run paths, so that the build tree
# never carries the padding (empty entries, which mean the current
# directory) that CMake leaves for rewriting a longer install path.
foreach(library IN LISTS orzu_installed_libraries)
  set_target_properties(${library} PROPERTIES BUILD_WITH_INSTALL_RPATH ON INSTALL_RPATH "$ORIGIN")
endforeach()

install(TARGETS ${orzu_installed_libraries}
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
  RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR}
  ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR})
if(WIN32)
  # The import library for Microsoft's compiler, made beside MinGW's.
  install(FILES $<TARGET_LINKER_FILE_DIR:orzu>/orzu.lib DESTINATION ${CMAKE_INSTALL_LIBDIR})
endif()

install(FILES
  ${PROJECT_SOURCE_DIR}/include/orzu.h
  ${PROJECT_SOURCE_DIR}/include/orzu_evdb.h
  ${PROJECT_SOURCE_DIR}/include/orzu_plugin.h
  ${PROJECT_SOURCE_DIR}/utils/include/sampling_utils.h
  DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})

file(RELATIVE_PATH orzu_bin_to_lib /${CMAKE_INSTALL_BINDIR} /${CMAKE_INSTALL_LIBDIR})
# The libraries sit beside the built tool and in ../lib of the installed one.
set_target_properties(orzu_cli PROPERTIES
  BUILD_WITH_INSTALL_RPATH ON
  INSTALL_RPATH "$ORIGIN/${orzu_bin_to_lib}:$ORIGIN")
install(TARGETS orzu_cli RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})

# The sampling utilities' installed file names, for the plug-in authors'
# parts of the package (orzu::plugin) and of pkg-config (orzu-plugin.pc).
get_target_property(ORZU_UTILS_LINK_NAME vexlor_sampling_utils OUTPUT_NAME)
if(NOT ORZU_UTILS_LINK_NAME)
  set(ORZU_UTILS_LINK_NAME vexlor_sampling_utils)
endif()
if(WIN32)
  set(ORZU_UTILS_PATH ${CMAKE_INSTALL_BINDIR}/${ORZU_UTILS_LINK_NAME}.dll)
  set(ORZU_UTILS_IMPORT_PATH ${CMAKE_INSTALL_LIBDIR}/lib${ORZU_UTILS_LINK_NAME}.dll.a)
else()
  set(ORZU_UTILS_PATH ${CMAKE_INSTALL_LIBDIR}/lib${ORZU_UTILS_LINK_NAME}.so)
  set(ORZU_UTILS_IMPORT_PATH "")
endif()

# The package describes liborzu.so itself (an imported target written out
# here, not an export set): consumers link only it, and the libraries that
# it loads are found beside it at run time.
configure_package_config_file(${CMAKE_CURRENT_LIST_DIR}/orzuConfig.cmake.in
  ${CMAKE_CURRENT_BINARY_DIR}/orzuConfig.cmake
  INSTALL_DESTINATION ${ORZU_INSTALL_CMAKEDIR}
  PATH_VARS CMAKE_INSTALL_INCLUDEDIR ORZU_LIBRARY_PATH ORZU_IMPORT_LIBRARY_PATH)
write_basic_package_version_file(${CMAKE_CURRENT_BINARY_DIR}/orzuConfigVersion.cmake
  VERSION ${PROJECT_VERSION}
  COMPATIBILITY SameMajorVersion)
install(FILES
  ${CMAKE_CURRENT_BINARY_DIR}/orzuConfig.cmake
  ${CMAKE_CURRENT_BINARY_DIR}/orzuConfigVersion.cmake
  DESTINATION ${ORZU_INSTALL_CMAKEDIR})

# The prefix is taken from where the .pc file lies, not from where it was
# configured, so that --prefix at install time and later moves both work.
file(RELATIVE_PATH ORZU_PC_TO_PREFIX /${CMAKE_INSTALL_LIBDIR}/pkgconfig /)
string(REGEX REPLACE "/$" "" ORZU_PC_TO_PREFIX "${ORZU_PC_TO_PREFIX}")
configure_file(${CMAKE_CURRENT_LIST_DIR}/orzu.pc.in ${CMAKE_CURRENT_BINARY_DIR}/orzu.pc @ONLY)
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/orzu.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)

# What a plug-in author builds against: the headers and the utilities, not
# -lorzu, as the library loads the plug-in.
configure_file(${CMAKE_CURRENT_LIST_DIR}/orzu-plugin.pc.in ${CMAKE_CURRENT_BINARY_DIR}/orzu-plugin.pc @ONLY)
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/orzu-plugin.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
