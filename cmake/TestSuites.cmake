# Registers a GoogleTest executable's tests with CTest a few suites at a time.
#
# Every test process pays for loading the whole library stack (a few hundred
# milliseconds of the dynamic loader before the first test runs), for its
# graphics context and for compiling the kernels it uses, so a process per
# test case spent a third of a CI run starting processes, and a process per
# suite still more than the suites' own tests took. A few suites of one
# executable (RAVELMOSS_SUITES_PER_PROCESS) run in one process instead; a test
# named after them all, joined by "+", so `ctest -R Suite` still finds each.
# Parameterised tests (one case per kind or kernel group) stay one CTest test
# each, so the long loops still run in parallel; so do suites named for a
# kernel check, which landings may leave out.
#
# The list is read from the executable when CTest starts (and kept until the
# executable changes), so adding a test needs no CMake run.
if(NOT DEFINED RAVELMOSS_SUITES_EXE)
  set(RAVELMOSS_SUITES_PER_PROCESS 8 CACHE STRING "GoogleTest suites of one executable run in one CTest test (1: a test per suite)")
endif()

# At configure time: ravelmoss_add_test_suites(exe prefix environment timeout)
function(ravelmoss_add_test_suites exe prefix environment timeout)
  set(script ${CMAKE_CURRENT_BINARY_DIR}/${exe}_suites.cmake)
  file(GENERATE OUTPUT ${script} CONTENT
"set(RAVELMOSS_SUITES_EXE \"$<TARGET_FILE:${exe}>\")
set(RAVELMOSS_SUITES_PREFIX \"${prefix}\")
set(RAVELMOSS_SUITES_ENVIRONMENT \"${environment}\")
set(RAVELMOSS_SUITES_TIMEOUT ${timeout})
set(RAVELMOSS_SUITES_PER_PROCESS ${RAVELMOSS_SUITES_PER_PROCESS})
set(RAVELMOSS_SUITES_LIST \"${CMAKE_CURRENT_BINARY_DIR}/${exe}_suites.list\")
include(\"${CMAKE_SOURCE_DIR}/cmake/TestSuites.cmake\")
")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${script})
endfunction()

# At test time, from the generated script above: lists the executable's tests
# and adds one CTest test per few suites (per case for parameterised ones).
function(ravelmoss_add_test_suites_run)
  if(NOT EXISTS "${RAVELMOSS_SUITES_EXE}")
    add_test("${RAVELMOSS_SUITES_PREFIX}NOT_BUILT" "${RAVELMOSS_SUITES_EXE}")
    return()
  endif()
  if(NOT EXISTS "${RAVELMOSS_SUITES_LIST}" OR "${RAVELMOSS_SUITES_EXE}" IS_NEWER_THAN "${RAVELMOSS_SUITES_LIST}")
    execute_process(COMMAND "${RAVELMOSS_SUITES_EXE}" --gtest_list_tests
                    OUTPUT_VARIABLE listing RESULT_VARIABLE listed ERROR_VARIABLE listError)
    if(NOT listed EQUAL 0)
      message(WARNING "${RAVELMOSS_SUITES_EXE} could not list its tests: ${listError}")
      add_test("${RAVELMOSS_SUITES_PREFIX}NOT_LISTED" "${RAVELMOSS_SUITES_EXE}" --gtest_list_tests)
      return()
    endif()
    file(WRITE "${RAVELMOSS_SUITES_LIST}" "${listing}")
  endif()
  file(STRINGS "${RAVELMOSS_SUITES_LIST}" lines)
  set(suite "")
  set(names "")
  set(plain "")
  foreach(line IN LISTS lines)
    string(REGEX REPLACE " *#.*$" "" line "${line}")
    if(line MATCHES "^([^ ].*)\\.$")
      set(suite "${CMAKE_MATCH_1}")
    elseif(line MATCHES "^  (.+)$" AND NOT suite STREQUAL "")
      set(case "${CMAKE_MATCH_1}")
      if(case MATCHES "/")
        # A parameterised case: a test of its own.
        list(APPEND names "${suite}.${case}|${suite}.${case}")
      elseif(NOT DEFINED "seen ${suite}")
        set("seen ${suite}" TRUE)
        if(suite MATCHES "KernelCheck")
          list(APPEND names "${suite}|${suite}.*")
        else()
          list(APPEND plain "${suite}")
        endif()
      endif()
    endif()
  endforeach()
  # Bundles of even size, in the order the executable lists its suites.
  list(LENGTH plain count)
  if(count GREATER 0)
    set(per ${RAVELMOSS_SUITES_PER_PROCESS})
    if(NOT per GREATER 1)
      set(per 1)
    endif()
    math(EXPR bundles "(${count} + ${per} - 1) / ${per}")
    set(index 0)
    set(current -1)
    foreach(suite IN LISTS plain)
      math(EXPR bundle "${index} * ${bundles} / ${count}")
      if(NOT bundle EQUAL current)
        if(current GREATER -1)
          list(APPEND names "${bundleName}|${bundleFilter}")
        endif()
        set(current ${bundle})
        set(bundleName "${suite}")
        set(bundleFilter "${suite}.*")
      else()
        string(APPEND bundleName "+${suite}")
        string(APPEND bundleFilter ":${suite}.*")
      endif()
      math(EXPR index "${index} + 1")
    endforeach()
    list(APPEND names "${bundleName}|${bundleFilter}")
  endif()
  foreach(entry IN LISTS names)
    string(REPLACE "|" ";" parts "${entry}")
    list(GET parts 0 name)
    list(GET parts 1 filter)
    add_test("${RAVELMOSS_SUITES_PREFIX}${name}" "${RAVELMOSS_SUITES_EXE}" "--gtest_filter=${filter}")
    # The program is told its time limit, so that a test still running
    # near it fails by its own name rather than the whole batch by CTest's.
    set_tests_properties("${RAVELMOSS_SUITES_PREFIX}${name}" PROPERTIES
      ENVIRONMENT "${RAVELMOSS_SUITES_ENVIRONMENT};RAVELMOSS_TEST_TIME_LIMIT=${RAVELMOSS_SUITES_TIMEOUT}"
      TIMEOUT ${RAVELMOSS_SUITES_TIMEOUT})
  endforeach()
endfunction()

if(DEFINED RAVELMOSS_SUITES_EXE)
  ravelmoss_add_test_suites_run()
endif()
