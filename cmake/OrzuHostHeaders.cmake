# The header-only packages of the build host (nlohmann-json and CLI11 from
# /usr/include on Debian) for the MinGW-w64 cross build, whose find root
# leaves out the host's folders. Putting /usr/include itself on the include
# path would let the host's C library headers win over MinGW's, so a folder
# in the build tree holds links to the packages' own header folders only,
# and find_package(nlohmann_json) and find_package(CLI11) find small package
# files that name that folder.
set(orzu_host_headers ${CMAKE_BINARY_DIR}/host-headers)
set(orzu_host_packages ${CMAKE_BINARY_DIR}/host-packages)

# orzu_host_header_package(PACKAGE TARGET HEADER VERSION_HEADER VERSION_REGEX):
# HEADER is a path such as nlohmann/json.hpp, whose first folder is linked;
# the package's version is the first match of VERSION_REGEX's group in
# VERSION_HEADER.
function(orzu_host_header_package package target header version_header version_regex)
  string(MAKE_C_IDENTIFIER ${package} id)
  find_path(ORZU_HOST_${id}_INCLUDE_DIR ${header} PATHS /usr/include /usr/local/include
    NO_DEFAULT_PATH NO_CMAKE_FIND_ROOT_PATH
    DOC "Folder of the build host that holds ${header}")
  if(NOT ORZU_HOST_${id}_INCLUDE_DIR)
    return()
  endif()
  string(REGEX REPLACE "/.*$" "" top ${header})
  file(MAKE_DIRECTORY ${orzu_host_headers})
  if(NOT EXISTS ${orzu_host_headers}/${top})
    file(CREATE_LINK ${ORZU_HOST_${id}_INCLUDE_DIR}/${top} ${orzu_host_headers}/${top} SYMBOLIC)
  endif()
  file(WRITE ${orzu_host_packages}/${package}/${package}Config.cmake
    "if(NOT TARGET ${target})\n"
    "  add_library(${target} INTERFACE IMPORTED)\n"
    "  set_target_properties(${target} PROPERTIES INTERFACE_INCLUDE_DIRECTORIES \"${orzu_host_headers}\")\n"
    "endif()\n")
  file(STRINGS ${ORZU_HOST_${id}_INCLUDE_DIR}/${version_header} version_line REGEX "${version_regex}" LIMIT_COUNT 1)
  string(REGEX REPLACE ".*${version_regex}.*" "\\1" version "${version_line}")
  file(WRITE ${orzu_host_packages}/${package}/${package}ConfigVersion.cmake
    "set(PACKAGE_VERSION \"${version}\")\n"
    "if(PACKAGE_FIND_VERSION AND PACKAGE_VERSION VERSION_LESS PACKAGE_FIND_VERSION)\n"
    "  set(PACKAGE_VERSION_COMPATIBLE FALSE)\n"
    "else()\n"
    "  set(PACKAGE_VERSION_COMPATIBLE TRUE)\n"
    "endif()\n")
  set(${package}_DIR ${orzu_host_packages}/${package} CACHE PATH "Package file for the cross build" FORCE)
endfunction()

orzu_host_header_package(nlohmann_json nlohmann_json::nlohmann_json nlohmann/json.hpp
  nlohmann/detail/abi_macros.hpp "define NLOHMANN_JSON_VERSION_MAJOR ([0-9]+)")
orzu_host_header_package(CLI11 CLI11::CLI11 CLI/CLI.hpp
  CLI/Version.hpp "CLI11_VERSION \"([0-9.]+)\"")
