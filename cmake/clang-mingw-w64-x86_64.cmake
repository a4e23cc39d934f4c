# Cross-compiles for 64-bit Windows with clang and lld on Debian's
# MinGW-w64 (its headers, import libraries and GCC's libstdc++ of the posix
# thread model), writing the debug data as CodeView into a FILE.pdb beside
# each program and DLL, which Visual Studio and WinDbg read:
#   cmake --preset windows-pdb
include(${CMAKE_CURRENT_LIST_DIR}/mingw-w64-x86_64.cmake)

set(ORZU_MINGW_GCC_DIR /usr/lib/gcc/${ORZU_MINGW_TRIPLET}/12-posix)
set(CMAKE_C_COMPILER clang)
set(CMAKE_CXX_COMPILER clang++)
set(CMAKE_C_COMPILER_TARGET ${ORZU_MINGW_TRIPLET})
set(CMAKE_CXX_COMPILER_TARGET ${ORZU_MINGW_TRIPLET})
set(orzu_libstdcxx ${ORZU_MINGW_GCC_DIR}/include/c++)
# The plug-ins' entry points are declared in the public headers without
# dllexport and defined with it, which both compilers honour; clang warns.
set(CMAKE_C_FLAGS_INIT "-gcodeview -Wno-dll-attribute-on-redeclaration")
set(CMAKE_CXX_FLAGS_INIT
    "-isystem ${orzu_libstdcxx} -isystem ${orzu_libstdcxx}/${ORZU_MINGW_TRIPLET} ${CMAKE_C_FLAGS_INIT}")
foreach(kind EXE SHARED MODULE)
  set(CMAKE_${kind}_LINKER_FLAGS_INIT
      "-fuse-ld=lld -static -L${ORZU_MINGW_GCC_DIR} -lpthread -Wno-unused-command-line-argument")
endforeach()
# lld writes FILE.pdb beside each installed binary (cmake/OrzuInstall.cmake).
# The parts of MinGW's runtime linked in keep their DWARF data.
set(ORZU_DEBUG_FORMAT pdb CACHE STRING "How the binaries' debug data is kept: pdb, a FILE.pdb beside each")
