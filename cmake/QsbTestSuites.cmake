# Run by CTest before the tests (see qsb_module): lists the test suites of
# one GoogleTest executable and writes one CTest test per suite, which runs
# that suite's cases in one process (--gtest_filter=<suite>.*). The cases of
# a suite share the process's start-up, its EGL display and the driver's
# loaded state; each case still sets up and tears down its own fixture.
#
#   cmake -DEXE=<executable> -DPREFIX=<module> -DOUT=<file> -DWORKDIR=<dir>
#         -DTEST_ENV=<a=b|c=d> -P QsbTestSuites.cmake
if(NOT EXISTS "${EXE}")
  file(WRITE "${OUT}" "add_test([==[${PREFIX}.not_built]==] \"${EXE}\")\n")
  return()
endif()
execute_process(
  COMMAND "${EXE}" --gtest_list_tests
  WORKING_DIRECTORY "${WORKDIR}"
  OUTPUT_VARIABLE listing
  RESULT_VARIABLE result
  TIMEOUT 120)
string(REPLACE "|" ";" environment "${TEST_ENV}")
set(script "")
if(NOT result EQUAL 0)
  # The listing failed: one test that runs the executable shows why.
  string(APPEND script "add_test([==[${PREFIX}.listing]==] \"${EXE}\" --gtest_list_tests)\n")
else()
  string(REPLACE "\n" ";" lines "${listing}")
  foreach(line IN LISTS lines)
    # Suite lines start in the first column and end with '.', perhaps
    # followed by a comment on the type parameter.
    if(line MATCHES "^([^ #][^ ]*)\\.( |$)")
      set(suite "${CMAKE_MATCH_1}")
      if(suite MATCHES "^DISABLED_")
        continue()
      endif()
      set(test "${PREFIX}.${suite}")
      string(APPEND script "add_test([==[${test}]==] \"${EXE}\" [==[--gtest_filter=${suite}.*]==])\n")
      string(APPEND script "set_tests_properties([==[${test}]==] PROPERTIES WORKING_DIRECTORY \"${WORKDIR}\""
                           " ENVIRONMENT \"${environment}\")\n")
    endif()
  endforeach()
endif()
file(WRITE "${OUT}" "${script}")
