# The warnings our own targets are built with, and whether one fails the build.
#
# The tree is kept free of warnings under -Wall -Wextra with the compiler that
# scripts/setup installs, Debian's GCC 12; there a warning fails the build, so
# that none is left for the next one to scroll past. Another compiler, or
# another version of GCC, warns of other things, so there warnings stay
# warnings unless asked for: scripts/test always asks, so that CI fails on any.
# Third-party headers are included as system headers, whose own warnings the
# compiler keeps to itself, so this holds our own code alone.
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND CMAKE_CXX_COMPILER_VERSION VERSION_GREATER_EQUAL 12
   AND CMAKE_CXX_COMPILER_VERSION VERSION_LESS 13)
  set(ravelmoss_warnings_fail_by_default ON)
else()
  set(ravelmoss_warnings_fail_by_default OFF)
endif()
option(RAVELMOSS_WARNINGS_AS_ERRORS "A compiler warning in our own code fails the build"
       ${ravelmoss_warnings_fail_by_default})

# Gives one of our own targets the warnings, as errors where they fail.
#
# Under a sanitizer GCC 12 loses track of which values are set, past the checks
# the sanitizer adds, and warns that std::optional and std::variant members and
# libstdc++'s own std::regex states (<regex>, GCC bug 105616) may be read
# uninitialised where the plain build sees they can't be. Sanitizer builds
# leave that one warning to the plain build, which CI makes.
function(ravelmoss_warnings target)
  target_compile_options(${target} PRIVATE -Wall -Wextra)
  if(RAVELMOSS_SANITIZE)
    target_compile_options(${target} PRIVATE -Wno-maybe-uninitialized)
  endif()
  if(RAVELMOSS_WARNINGS_AS_ERRORS)
    target_compile_options(${target} PRIVATE -Werror)
  endif()
endfunction()
