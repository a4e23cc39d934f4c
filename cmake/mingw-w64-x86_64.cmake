# Cross-compiles for 64-bit Windows with Debian's MinGW-w64 (package
# g++-mingw-w64-x86-64) and runs the programs under Wine:
#   cmake -S . -B build-win -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(ORZU_MINGW_TRIPLET x86_64-w64-mingw32)
# The posix thread model: GCC 12's win32 model has no std::mutex.
set(CMAKE_C_COMPILER ${ORZU_MINGW_TRIPLET}-gcc-posix)
set(CMAKE_CXX_COMPILER ${ORZU_MINGW_TRIPLET}-g++-posix)
set(CMAKE_RC_COMPILER ${ORZU_MINGW_TRIPLET}-windres)
set(CMAKE_DLLTOOL ${ORZU_MINGW_TRIPLET}-dlltool CACHE FILEPATH "dlltool of the cross tool chain")
set(CMAKE_OBJDUMP ${ORZU_MINGW_TRIPLET}-objdump CACHE FILEPATH "objdump of the cross tool chain")

set(CMAKE_FIND_ROOT_PATH /usr/${ORZU_MINGW_TRIPLET})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# libgcc, libstdc++ and winpthread go into every program and DLL, so that
# nothing but system DLLs and the project's own must be found at run time.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "-static")
set(CMAKE_MODULE_LINKER_FLAGS_INIT "-static")

set(CMAKE_CROSSCOMPILING_EMULATOR wine CACHE STRING "Runs the cross-compiled programs")
# GoogleTest programs are asked for their tests when CTest runs, not while
# they are built, so that building needs no Wine.
set(CMAKE_GTEST_DISCOVER_TESTS_DISCOVERY_MODE PRE_TEST)
