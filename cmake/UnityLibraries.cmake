# Each layer's sources are compiled a few files of one folder at a time as one
# translation unit, like the tests (UnityTests.cmake): the files of a folder
# share most of their headers, and parsing them once per batch rather than
# once per file is most of what a cold build costs.
#
# A batch holds files of one folder only, so the files that meet in a unit are
# the ones written side by side, and what one file declares for itself is seen
# by the files after it. So that no two can clash, each file keeps its helpers
# in a namespace named for the file, around its anonymous namespace, and the
# helpers several files need live once in a shared header (base/Numeric.h,
# core/render/kit/SeededRandoms.h). The UnityClashes test (cmake/UnityCheck.py)
# fails on any file-local name that two files of a folder give different
# meanings, on a macro left defined and on a file-scope "using namespace".
# Files not yet put in order are compiled on their own, from the list below.
set(RAVELMOSS_LIBRARY_UNITY_BATCH 8 CACHE STRING "Library files of one folder compiled together as one unit (0: one at a time)")
set(RAVELMOSS_SOURCES_COMPILED_ALONE
)

# Puts the sources of target into batches of one folder each.
function(ravelmoss_unity_batches target)
  if(NOT RAVELMOSS_LIBRARY_UNITY_BATCH GREATER 1)
    return()
  endif()
  set(folders "")
  foreach(src IN LISTS ARGN)
    file(RELATIVE_PATH rel ${CMAKE_SOURCE_DIR} ${src})
    cmake_path(IS_PREFIX CMAKE_BINARY_DIR ${src} generated)
    if(generated OR rel IN_LIST RAVELMOSS_SOURCES_COMPILED_ALONE)
      continue()
    endif()
    get_filename_component(folder ${rel} DIRECTORY)
    string(MAKE_C_IDENTIFIER "${folder}" key)
    if(NOT key IN_LIST folders)
      list(APPEND folders ${key})
      set(files_${key} "")
    endif()
    list(APPEND files_${key} ${src})
  endforeach()
  foreach(key IN LISTS folders)
    # Batches of even size: ten files make two units of five, not eight and two.
    list(LENGTH files_${key} count)
    math(EXPR batches "(${count} + ${RAVELMOSS_LIBRARY_UNITY_BATCH} - 1) / ${RAVELMOSS_LIBRARY_UNITY_BATCH}")
    set(index 0)
    foreach(src IN LISTS files_${key})
      math(EXPR batch "${index} * ${batches} / ${count}")
      set_source_files_properties(${src} PROPERTIES UNITY_GROUP ${key}_${batch})
      math(EXPR index "${index} + 1")
    endforeach()
  endforeach()
  set_target_properties(${target} PROPERTIES UNITY_BUILD ON UNITY_BUILD_MODE GROUP)
endfunction()

# The check that no two files that may share a unit clash (UnityCheck.py), as
# a test: it reads the sources with universal-ctags, which scripts/setup
# installs. Without it the test fails rather than passing unchecked.
find_program(RAVELMOSS_PYTHON NAMES python3)
find_program(RAVELMOSS_CTAGS NAMES ctags-universal universal-ctags)
if(RAVELMOSS_PYTHON AND RAVELMOSS_CTAGS)
  add_test(NAME UnityClashes COMMAND ${RAVELMOSS_PYTHON} ${CMAKE_SOURCE_DIR}/cmake/UnityCheck.py ${RAVELMOSS_CTAGS}
           WORKING_DIRECTORY ${CMAKE_SOURCE_DIR})
else()
  add_test(NAME UnityClashes COMMAND sh -c "echo 'UnityClashes needs python3 and universal-ctags: run scripts/setup' >&2; exit 1")
endif()
