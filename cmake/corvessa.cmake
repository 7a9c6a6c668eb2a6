# One static library per folder: every .cpp below the folder except tests and
# benchmarks; `*_test.cpp` files form the folder's test binary and
# `*_bench.cpp` files its benchmark binary.
# g++ 12 also warns about members left out of designated initializers, which
# the code relies on for defaults, and at -O2 gives false "maybe uninitialized"
# reports inside std::variant and std::optional.
set(CORVESSA_WARNINGS -Wall -Wextra -Werror -Wno-missing-field-initializers
    -Wno-maybe-uninitialized)
# g++ 12's optimiser reports overlapping copies in std::string concatenation
# that cannot happen (a known false positive of that release).
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND CMAKE_CXX_COMPILER_VERSION VERSION_LESS 13)
  list(APPEND CORVESSA_WARNINGS -Wno-restrict)
endif()

function(corvessa_library name)
  cmake_parse_arguments(ARG "" "" "DEPS;TEST_DEPS" ${ARGN})
  file(GLOB_RECURSE all_sources CONFIGURE_DEPENDS "${CMAKE_CURRENT_SOURCE_DIR}/*.cpp")
  set(sources ${all_sources})
  list(FILTER sources EXCLUDE REGEX "(_test|_bench|/testing/.*)\\.cpp$")
  set(tests ${all_sources})
  list(FILTER tests INCLUDE REGEX "_test\\.cpp$")
  set(benches ${all_sources})
  list(FILTER benches INCLUDE REGEX "_bench\\.cpp$")
  set(support ${all_sources})
  list(FILTER support INCLUDE REGEX "/testing/.*\\.cpp$")
  list(FILTER support EXCLUDE REGEX "(_test|_bench)\\.cpp$")

  if(sources)
    add_library(corvessa_${name} STATIC ${sources})
    target_compile_options(corvessa_${name} PRIVATE ${CORVESSA_WARNINGS})
    set(scope PUBLIC)
  else()
    add_library(corvessa_${name} INTERFACE)
    set(scope INTERFACE)
  endif()
  add_library(corvessa::${name} ALIAS corvessa_${name})
  target_include_directories(corvessa_${name} ${scope} ${PROJECT_SOURCE_DIR}/libs)
  target_link_libraries(corvessa_${name} ${scope} ${ARG_DEPS})

  # Test doubles shared with the tests of the libraries above this one.
  if(support AND (CORVESSA_TESTS OR CORVESSA_BENCHMARKS))
    add_library(corvessa_${name}_testing STATIC ${support})
    add_library(corvessa::${name}_testing ALIAS corvessa_${name}_testing)
    target_compile_options(corvessa_${name}_testing PRIVATE ${CORVESSA_WARNINGS})
    target_link_libraries(corvessa_${name}_testing PUBLIC corvessa_${name} GTest::gtest)
  endif()

  if(tests AND CORVESSA_TESTS)
    add_executable(${name}_test ${tests})
    target_compile_options(${name}_test PRIVATE ${CORVESSA_WARNINGS})
    target_link_libraries(${name}_test PRIVATE corvessa_${name} ${ARG_TEST_DEPS}
                          GTest::gmock GTest::gtest_main)
    gtest_discover_tests(${name}_test DISCOVERY_TIMEOUT 60
                         PROPERTIES ENVIRONMENT "CORVESSA_TEST_TMP=${CMAKE_BINARY_DIR}/tmp")
  endif()

  if(benches AND CORVESSA_BENCHMARKS)
    add_executable(${name}_bench ${benches})
    target_compile_options(${name}_bench PRIVATE ${CORVESSA_WARNINGS})
    target_link_libraries(${name}_bench PRIVATE corvessa_${name} ${ARG_TEST_DEPS}
                          benchmark::benchmark_main)
  endif()
endfunction()
