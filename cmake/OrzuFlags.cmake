# Warning flags and sanitizers for every target of the project.

function(orzu_warnings target)
  if(MSVC)
    target_compile_options(${target} PRIVATE /W4)
  else()
    target_compile_options(${target} PRIVATE -Wall -Wextra -Wpedantic)
    if(ORZU_WERROR)
      target_compile_options(${target} PRIVATE -Werror)
    endif()
  endif()
endfunction()

if(ORZU_SANITIZE)
  add_compile_options(-fsanitize=${ORZU_SANITIZE} -fno-omit-frame-pointer -fno-sanitize-recover=all)
  add_link_options(-fsanitize=${ORZU_SANITIZE})
endif()

# Run paths go into DT_RPATH, not DT_RUNPATH. The dynamic linker searches a
# loading object's DT_RPATH before LD_LIBRARY_PATH, but its DT_RUNPATH only
# after: with DT_RUNPATH an empty or relative LD_LIBRARY_PATH entry ("." or
# the empty one in "a::b") would let a library of the current folder stand
# in for a dependency that sits beside its user. Windows has no run paths.
if(NOT WIN32 AND NOT APPLE)
  add_link_options(-Wl,--disable-new-dtags)
endif()

# Shared libraries with their code in the same LOAD segment as their
# read-only data: two mappings fewer for the loader, some 10 us of the
# 35 us that loading a small library costs. Linux only, where the linker
# takes the option.
if(CMAKE_SYSTEM_NAME STREQUAL "Linux")
  include(CheckCXXSourceCompiles)
  set(CMAKE_REQUIRED_LINK_OPTIONS -Wl,-z,noseparate-code)
  check_cxx_source_compiles("int main() { return 0; }" ORZU_LINKER_NOSEPARATE_CODE)
  unset(CMAKE_REQUIRED_LINK_OPTIONS)
  if(ORZU_LINKER_NOSEPARATE_CODE)
    string(APPEND CMAKE_SHARED_LINKER_FLAGS " -Wl,-z,noseparate-code")
  endif()
endif()

# Windows binaries with their sections at page-aligned file offsets (4096
# bytes rather than the linker's 512). Wine maps a section from its file
# only where the offset is page-aligned, and else reads the section whole
# into memory as the DLL or program loads, the DWARF debug data that the
# GNU linker keeps inside the image included: a plug-in DLL of the build
# tree took 9-10 ms to load under Wine 8, an empty DLL's 0.8 ms once
# aligned (bench/windows). Each section grows by less than a page.
if(WIN32 AND NOT MSVC)
  add_link_options(-Wl,--file-alignment=4096)
endif()
