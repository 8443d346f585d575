# zelvane_add_tests(<name> SOURCES ... LIBRARIES ... [RESOURCE_LOCK <lock>])
# One GoogleTest executable per module; every test case becomes its own CTest test,
# so cases run in parallel and each in a fresh process. Cases that share a
# system-wide resource name it in RESOURCE_LOCK and then run one at a time.
function(zelvane_add_tests name)
  if(NOT ZELVANE_BUILD_TESTS)
    return()
  endif()
  cmake_parse_arguments(ARG "" "RESOURCE_LOCK" "SOURCES;LIBRARIES" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_LIBRARIES} zelvane_test_support GTest::gtest GTest::gmock GTest::gtest_main)
  set(properties TIMEOUT 300)
  if(ARG_RESOURCE_LOCK)
    list(APPEND properties RESOURCE_LOCK ${ARG_RESOURCE_LOCK})
  endif()
  gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60 PROPERTIES ${properties})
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
