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
  set(ORZU_MSVC_IMPORT_LIBRARY_PATH ${CMAKE_INSTALL_LIBDIR}/orzu.lib)
else()
  set(ORZU_LIBRARY_PATH ${CMAKE_INSTALL_LIBDIR}/liborzu.so.${PROJECT_VERSION})
  set(ORZU_IMPORT_LIBRARY_PATH "")
  set(ORZU_MSVC_IMPORT_LIBRARY_PATH "")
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

# Of the import libraries, only the library's and the utilities': a
# collector links nothing else, a plug-in the utilities alone, and the rest
# are loaded by name at run time.
install(TARGETS ${orzu_installed_libraries}
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
  RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(TARGETS orzu vexlor_sampling_utils ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR})
if(WIN32)
  # The import libraries for Microsoft's linker, made beside MinGW's.
  install(FILES $<TARGET_LINKER_FILE_DIR:orzu>/orzu.lib
    $<TARGET_LINKER_FILE_DIR:vexlor_sampling_utils>/$<TARGET_FILE_BASE_NAME:vexlor_sampling_utils>.lib
    DESTINATION ${CMAKE_INSTALL_LIBDIR})
endif()

install(FILES
  ${PROJECT_SOURCE_DIR}/include/orzu.h
  ${PROJECT_SOURCE_DIR}/include/orzu_evdb.h
  ${PROJECT_SOURCE_DIR}/include/orzu_metrics.h
  ${PROJECT_SOURCE_DIR}/include/orzu_plugin.h
  ${PROJECT_SOURCE_DIR}/utils/include/sampling_utils.h
  DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})

file(RELATIVE_PATH orzu_bin_to_lib /${CMAKE_INSTALL_BINDIR} /${CMAKE_INSTALL_LIBDIR})
# The libraries sit beside the built tool and in ../lib of the installed one.
set_target_properties(orzu_cli PROPERTIES
  BUILD_WITH_INSTALL_RPATH ON
  INSTALL_RPATH "$ORIGIN/${orzu_bin_to_lib}:$ORIGIN")
install(TARGETS orzu_cli RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})

# Every installed program and library, as installed.
set(orzu_installed_binaries)
foreach(library IN LISTS orzu_installed_libraries)
  if(WIN32)
    list(APPEND orzu_installed_binaries ${CMAKE_INSTALL_BINDIR}/$<TARGET_FILE_NAME:${library}>)
  else()
    list(APPEND orzu_installed_binaries ${CMAKE_INSTALL_LIBDIR}/$<TARGET_FILE_NAME:${library}>)
  endif()
endforeach()
foreach(program orzu_cli orzu_image_gen)
  list(APPEND orzu_installed_binaries ${CMAKE_INSTALL_BINDIR}/$<TARGET_FILE_NAME:${program}>)
endforeach()

# The installed binaries go without their debug data and the symbols that
# nothing resolves at run time, which would make them several times larger
# and slower to load; these go to .debug/FILE.debug in each one's folder,
# where the debugger looks for the file that FILE's link names, and where
# the tool's is no command on PATH; they are data, not executables.
# A reinstall copies the binaries anew (their times differ from the build's
# once stripped), so each split starts from the full file.
# On Windows, where no debug file is taken for a command, beside each.
set(orzu_debug_folder ".debug/")
if(WIN32)
  set(orzu_debug_folder "")
endif()
if(ORZU_DEBUG_FORMAT STREQUAL "pdb")
  # A clang and lld build for Windows (cmake/clang-mingw-w64-x86_64.cmake):
  # the debug data is CodeView in FILE.pdb beside each binary, named after
  # the whole file name, as orzu.dll and orzu.exe would share orzu.pdb. The
  # binary names its PDB by file name alone, not by the builder's path; the
  # debugger looks for it beside the binary.
  foreach(binary IN LISTS orzu_installed_libraries ITEMS orzu_cli orzu_image_gen)
    target_link_options(${binary} PRIVATE -Wl,--pdb=$<TARGET_FILE:${binary}>.pdb -Wl,-Xlink=-pdbaltpath:%_PDB%)
    install(FILES $<TARGET_FILE:${binary}>.pdb DESTINATION ${CMAKE_INSTALL_BINDIR})
  endforeach()
elseif(CMAKE_OBJCOPY)
  install(CODE "
    foreach(file ${orzu_installed_binaries})
      set(path \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/\${file}\")
      get_filename_component(folder \"\${path}\" DIRECTORY)
      get_filename_component(name \"\${path}\" NAME)
      set(debug \"\${folder}/${orzu_debug_folder}\${name}.debug\")
      file(MAKE_DIRECTORY \"\${folder}/${orzu_debug_folder}\")
      execute_process(COMMAND \"${CMAKE_OBJCOPY}\" --only-keep-debug \"\${path}\" \"\${debug}\"
        COMMAND_ERROR_IS_FATAL ANY)
      if(CMAKE_VERSION VERSION_GREATER_EQUAL 3.19)
        file(CHMOD \"\${debug}\" PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
      endif()
      execute_process(COMMAND \"${CMAKE_OBJCOPY}\" --strip-unneeded \"--add-gnu-debuglink=\${debug}\" \"\${path}\"
        COMMAND_ERROR_IS_FATAL ANY)
      message(STATUS \"Debug data: \${debug}\")
    endforeach()")
endif()

# A version resource in each Windows binary, from the project's version.
if(WIN32)
  set(orzu_rc_description_orzu "orzu performance-monitoring event catalogue library")
  set(orzu_rc_description_vexlor_sampling_utils "orzu sampling utilities: logging, module loading, UTF-8/UTF-16")
  set(orzu_rc_description_platform_picker "orzu platform picker and the catalogues of the event-database plug-ins")
  set(orzu_core_type 1)
  foreach(plugin IN LISTS ORZU_CORE_TYPE_LIBRARIES)
    set(orzu_rc_description_${plugin} "orzu event-database plug-in, core type ${orzu_core_type}")
    math(EXPR orzu_core_type "${orzu_core_type} + 1")
  endforeach()
  set(orzu_rc_description_evdb_uncore "orzu event-database plug-in, uncore PMUs")
  set(orzu_rc_description_orzu_cli "orzu command-line tool")
  set(orzu_rc_description_orzu_image_gen "orzu catalogue image generator")
  foreach(binary IN LISTS orzu_installed_libraries ITEMS orzu_cli orzu_image_gen)
    get_target_property(type ${binary} TYPE)
    get_target_property(ORZU_RC_INTERNAL_NAME ${binary} OUTPUT_NAME)
    if(NOT ORZU_RC_INTERNAL_NAME)
      set(ORZU_RC_INTERNAL_NAME ${binary})
    endif()
    if(type STREQUAL "EXECUTABLE")
      set(ORZU_RC_FILE_TYPE VFT_APP)
      set(ORZU_RC_FILE_NAME ${ORZU_RC_INTERNAL_NAME}${CMAKE_EXECUTABLE_SUFFIX})
    else()
      set(ORZU_RC_FILE_TYPE VFT_DLL)
      set(ORZU_RC_FILE_NAME ${ORZU_RC_INTERNAL_NAME}${CMAKE_SHARED_LIBRARY_SUFFIX})
    endif()
    set(ORZU_RC_DESCRIPTION "${orzu_rc_description_${binary}}")
    if(NOT ORZU_RC_DESCRIPTION)
      set(ORZU_RC_DESCRIPTION "orzu ${ORZU_RC_INTERNAL_NAME}")
    endif()
    configure_file(${CMAKE_CURRENT_LIST_DIR}/orzu_version.rc.in ${CMAKE_CURRENT_BINARY_DIR}/version/${binary}.rc @ONLY)
    target_sources(${binary} PRIVATE ${CMAKE_CURRENT_BINARY_DIR}/version/${binary}.rc)
  endforeach()
endif()

# The sampling utilities' installed file names, for the plug-in authors'
# parts of the package (orzu::plugin) and of pkg-config (orzu-plugin.pc).
get_target_property(ORZU_UTILS_LINK_NAME vexlor_sampling_utils OUTPUT_NAME)
if(NOT ORZU_UTILS_LINK_NAME)
  set(ORZU_UTILS_LINK_NAME vexlor_sampling_utils)
endif()
if(WIN32)
  set(ORZU_UTILS_PATH ${CMAKE_INSTALL_BINDIR}/${ORZU_UTILS_LINK_NAME}.dll)
  set(ORZU_UTILS_IMPORT_PATH ${CMAKE_INSTALL_LIBDIR}/lib${ORZU_UTILS_LINK_NAME}.dll.a)
  set(ORZU_UTILS_MSVC_IMPORT_PATH ${CMAKE_INSTALL_LIBDIR}/${ORZU_UTILS_LINK_NAME}.lib)
  # pkg-config names MinGW's import libraries by their files: under -static
  # the linker skips *.dll.a in a search by -lNAME and would take
  # Microsoft's NAME.lib (whose C++ names MinGW's callers do not have) or
  # find nothing.
  set(ORZU_PC_LIBS "-l:orzu.dll.a")
  set(ORZU_PC_UTILS_LIBS "-l:lib${ORZU_UTILS_LINK_NAME}.dll.a")
else()
  set(ORZU_UTILS_PATH ${CMAKE_INSTALL_LIBDIR}/lib${ORZU_UTILS_LINK_NAME}.so)
  set(ORZU_UTILS_IMPORT_PATH "")
  set(ORZU_UTILS_MSVC_IMPORT_PATH "")
  set(ORZU_PC_LIBS "-lorzu")
  set(ORZU_PC_UTILS_LIBS "-l${ORZU_UTILS_LINK_NAME}")
endif()

# The package describes liborzu.so itself (an imported target written out
# here, not an export set): consumers link only it, and the libraries that
# it loads are found beside it at run time.
configure_package_config_file(${CMAKE_CURRENT_LIST_DIR}/orzuConfig.cmake.in
  ${CMAKE_CURRENT_BINARY_DIR}/orzuConfig.cmake
  INSTALL_DESTINATION ${ORZU_INSTALL_CMAKEDIR}
  PATH_VARS CMAKE_INSTALL_INCLUDEDIR ORZU_LIBRARY_PATH ORZU_IMPORT_LIBRARY_PATH ORZU_MSVC_IMPORT_LIBRARY_PATH)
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
