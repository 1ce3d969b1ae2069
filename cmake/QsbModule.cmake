# qsb_module: declares one folder's library and its GoogleTest executable.
#
#   qsb_module(<name>
#     [SHARED]                 shared library (stand-ins with process-wide state)
#     [OUTPUT_NAME <file>]     file name of the library without lib/.so
#     [SOURCES <files>...]     default: every *.cpp of the folder
#     [DEPS <targets>...]      libraries this one links (public)
#     [PRIVATE_DEPS <targets>...]
#     [TEST_SOURCES <files>...] default: every *.cpp under tests/
#     [TEST_DEPS <targets>...]  extra libraries for the test executable
#   )
#
# Project modules named in DEPS must already be declared: folders are added
# bottom-up, so this keeps the layering one-way and free of cycles.
# The repository root is the include root: #include "platform/win32/Win32.h".
# The environment of every test: headless windows and sound; llvmpipe with
# few rasteriser threads (CTest already runs tests side by side, and each
# test process would otherwise start a thread per core); Mesa's shader
# cache in the build folder, so that the programs compiled by one test
# process are loaded, not compiled again, by the next.
# Under ThreadSanitizer llvmpipe rasterises in the thread that flushes, with
# no threads of its own: the driver is not instrumented, and its workers
# unlock and destroy mutexes in ways that corrupt the sanitizer's deadlock
# detector (an internal CHECK in a rasteriser thread ends the process), while
# the detector must stay on for the program's own locks.
if(QSB_TSAN)
  set(QSB_TEST_RASTERISER_THREADS 0)
else()
  set(QSB_TEST_RASTERISER_THREADS 1)
endif()
set(QSB_TEST_ENVIRONMENT
    "QSB_HEADLESS=1;SDL_VIDEODRIVER=offscreen;SDL_AUDIODRIVER=dummy;LP_NUM_THREADS=${QSB_TEST_RASTERISER_THREADS};MESA_SHADER_CACHE_DIR=${CMAKE_BINARY_DIR}/mesa-shader-cache;MESA_SHADER_CACHE_DISABLE=false"
)
# Under AddressSanitizer the runtime's guess at where a dynamically loaded
# library's thread-local block starts (it reads a header it assumes sits in
# front of the block) misfires on this C library when Mesa's block happens
# to start 16 bytes into a page: the leak check at exit then scans a wild
# range and dies ("Tracer caught signal 11") after every test has passed.
# Tracking those blocks is left off; the program's own libraries are loaded
# at start-up and their thread-local data stays in the scanned static block.
if(QSB_SANITIZE)
  list(APPEND QSB_TEST_ENVIRONMENT "ASAN_OPTIONS=intercept_tls_get_addr=0")
endif()

# CTest runs each test suite of an executable as one test (`<module>.<suite>`,
# its cases in one process); QSB_TEST_PER_CASE makes every case its own
# test and process instead (`<suite>.<case>`), at the cost of a process
# start, and for device tests an EGL and driver start, per case.
option(QSB_TEST_PER_CASE "One CTest test (and process) per test case instead of per test suite" OFF)
set(QSB_TEST_SUITES_SCRIPT ${CMAKE_CURRENT_LIST_DIR}/QsbTestSuites.cmake)

# Registers the suites of <name>_tests at CTest time, as gtest_discover_tests'
# PRE_TEST mode does for cases: the list is made again when the executable
# is newer than it, or when this include file is (a changed test environment).
function(qsb_suite_tests name)
  set(target ${name}_tests)
  set(list_file "${CMAKE_CURRENT_BINARY_DIR}/${target}_suites.cmake")
  set(include_file "${CMAKE_CURRENT_BINARY_DIR}/${target}_include.cmake")
  string(REPLACE ";" "|" environment "${QSB_TEST_ENVIRONMENT}") # one argument for the script
  file(GENERATE OUTPUT "${include_file}" CONTENT
"if(NOT EXISTS \"${list_file}\" OR \"$<TARGET_FILE:${target}>\" IS_NEWER_THAN \"${list_file}\"
   OR \"${include_file}\" IS_NEWER_THAN \"${list_file}\")
  execute_process(COMMAND \"${CMAKE_COMMAND}\" -DEXE=$<TARGET_FILE:${target}> -DPREFIX=${name}
    \"-DOUT=${list_file}\" \"-DWORKDIR=${CMAKE_BINARY_DIR}/bin\" \"-DTEST_ENV=${environment}\"
    -P \"${QSB_TEST_SUITES_SCRIPT}\")
endif()
include(\"${list_file}\")
")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES "${include_file}")
endfunction()

function(qsb_module name)
  cmake_parse_arguments(M "SHARED" "OUTPUT_NAME" "SOURCES;DEPS;PRIVATE_DEPS;TEST_SOURCES;TEST_DEPS" ${ARGN})

  if(NOT M_SOURCES)
    file(GLOB M_SOURCES CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/*.c)
  endif()
  if(M_SHARED)
    add_library(${name} SHARED ${M_SOURCES})
  else()
    add_library(${name} STATIC ${M_SOURCES})
  endif()
  if(M_OUTPUT_NAME)
    set_target_properties(${name} PROPERTIES OUTPUT_NAME ${M_OUTPUT_NAME})
  endif()
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR})
  set_property(GLOBAL APPEND PROPERTY QSB_MODULES ${name})

  get_property(known GLOBAL PROPERTY QSB_MODULES)
  foreach(dep IN LISTS M_DEPS M_PRIVATE_DEPS)
    if(dep MATCHES "::" OR NOT dep MATCHES "^[A-Za-z0-9_]+$")
      continue() # imported target or linker flag
    endif()
    if(NOT TARGET ${dep})
      message(FATAL_ERROR "${name}: depends on '${dep}', which is not declared below it")
    endif()
  endforeach()
  target_link_libraries(${name} PUBLIC ${M_DEPS} PRIVATE ${M_PRIVATE_DEPS})

  if(QSB_BUILD_TESTS)
    if(NOT M_TEST_SOURCES)
      file(GLOB M_TEST_SOURCES CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/tests/*.cpp)
    endif()
    if(M_TEST_SOURCES)
      add_executable(${name}_tests ${M_TEST_SOURCES})
      target_link_libraries(${name}_tests PRIVATE ${name} ${M_TEST_DEPS} GTest::gtest GTest::gmock GTest::gtest_main)
      qsb_test_compile_options(${name}_tests)
      if(QSB_TEST_PER_CASE)
        gtest_discover_tests(${name}_tests DISCOVERY_MODE PRE_TEST
          WORKING_DIRECTORY ${CMAKE_BINARY_DIR}/bin
          PROPERTIES ENVIRONMENT "${QSB_TEST_ENVIRONMENT}")
      else()
        qsb_suite_tests(${name})
      endif()
    endif()
  endif()
endfunction()

# qsb_test_compile_options: the test executables' own sources are compiled
# unoptimised in the debug builds. Most of a sanitizer build's compile time
# goes into the test sources (every assertion macro is expanded and
# instrumented), and optimising them buys nothing: the time of a test run is
# spent in the libraries under test and the driver, which keep the build's
# optimisation. The sanitizers check unoptimised code no less.
function(qsb_test_compile_options target)
  target_compile_options(${target} PRIVATE $<$<CONFIG:Debug>:-O0>)
endfunction()

# qsb_program: an executable that lands in bin/ beside the shared libraries.
function(qsb_program name)
  cmake_parse_arguments(P "" "OUTPUT_NAME" "SOURCES;DEPS" ${ARGN})
  add_executable(${name} ${P_SOURCES})
  target_link_libraries(${name} PRIVATE ${P_DEPS})
  if(P_OUTPUT_NAME)
    set_target_properties(${name} PROPERTIES OUTPUT_NAME ${P_OUTPUT_NAME})
  endif()
endfunction()
