# zelvane_add_tests(<name> SOURCES ... LIBRARIES ...)
# One GoogleTest executable per module; every test case becomes its own CTest test,
# so cases run in parallel, each in a fresh process with a named-mutex folder of
# its own (tests/support's main), and labelled with the executable's name.
function(zelvane_add_tests name)
  if(NOT ZELVANE_BUILD_TESTS)
    return()
  endif()
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBRARIES" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_LIBRARIES} zelvane_test_support zelvane_test_main GTest::gtest GTest::gmock)
  gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60 PROPERTIES TIMEOUT 300 LABELS ${name})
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
