# zelvane_add_tests(<name> [DRIVES_WINDOW] SOURCES ... LIBRARIES ...)
# One GoogleTest executable per module; every test case becomes its own CTest test,
# so cases run in parallel, each in a fresh process with a named-mutex folder of
# its own (tests/support's main), and labelled with the executable's name.
# DRIVES_WINDOW marks the tests that drive the launcher's window over WebDriver:
# they are labelled "drives_window" instead, and are not part of the target
# `unit_tests`, which builds every other test executable (and, through their
# dependencies, the programs they start). The sanitizer builds build and run only
# those.
# Test code is compiled with line tables only where the build asks for debug
# information: a failing test's stack still names files and lines, and test files,
# which are heavy on templates, compile about a third faster.
function(zelvane_add_tests name)
  if(NOT ZELVANE_BUILD_TESTS)
    return()
  endif()
  cmake_parse_arguments(ARG "DRIVES_WINDOW" "" "SOURCES;LIBRARIES" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_LIBRARIES} zelvane_test_support zelvane_test_main GTest::gtest GTest::gmock)
  zelvane_compile_as_test_code(${name})
  target_precompile_headers(${name} REUSE_FROM zelvane_test_main)
  # Discovered tests take one label: GoogleTest's discovery splits a list.
  set(label ${name})
  if(ARG_DRIVES_WINDOW)
    set(label drives_window)
  else()
    add_dependencies(unit_tests ${name})
  endif()
  gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60 PROPERTIES TIMEOUT 300 LABELS ${label})
endfunction()

# zelvane_compile_as_test_code(<target>): line tables only, as the note above says.
function(zelvane_compile_as_test_code target)
  target_compile_options(${target} PRIVATE $<$<CONFIG:Debug,RelWithDebInfo>:-g1>)
endfunction()

# zelvane_add_benchmark(<name> SOURCES ... LIBRARIES ...)
# Benchmarks are built with the project but never run by CTest.
function(zelvane_add_benchmark name)
  if(NOT ZELVANE_BUILD_BENCHMARKS)
    return()
  endif()
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBRARIES" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_LIBRARIES} benchmark::benchmark)
endfunction()
