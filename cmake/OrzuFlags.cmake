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
