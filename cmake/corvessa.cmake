# One static library per folder: every .cpp below the folder except tests and
# benchmarks; `*_test.cpp` files form the folder's test binary and
# `*_bench.cpp` files its benchmark binary.
# g++ 12 also warns about members left out of designated initializers, which
# the code relies on for defaults, and at -O2 gives false "maybe uninitialized"
# reports inside std::variant and std::optional.
set(CORVESSA_WARNINGS -Wall -Wextra -Werror -Wno-missing-field-initializers
    -Wno-maybe-uninitialized)
# g++ 12's optimiser reports overlapping copies in std::string concatenation,
# and in optimised builds out-of-bounds copies, reads and bounds in inlined
# std::string code, that cannot happen (known false positives of that release).
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND CMAKE_CXX_COMPILER_VERSION VERSION_LESS 13)
  list(APPEND CORVESSA_WARNINGS -Wno-restrict $<$<CONFIG:Release,RelWithDebInfo>:-Wno-array-bounds>
       $<$<CONFIG:Release,RelWithDebInfo>:-Wno-stringop-overflow -Wno-stringop-overread>)
endif()

# Headers most files parse, compiled once per target. Where ccache runs, it
# caches the compiled header too, so that a clone in another folder gets the
# same one and hits on every file that uses it.
# Only headers of types: those of free functions (<algorithm>, <filesystem>
# with std::quoted) would join the overloads that unqualified calls find.
set(CORVESSA_HEADERS <fmt/format.h> <array> <chrono> <cstdint> <expected> <functional> <map>
    <memory> <mutex> <optional> <string> <string_view> <utility> <variant> <vector>)
set(CORVESSA_TEST_HEADERS ${CORVESSA_HEADERS} <gtest/gtest.h> <gmock/gmock.h> <thread>)

# A target's sources compile in batches: one compiler run parses the shared
# headers and instantiates the shared templates once for several files, which
# halves the build. The batch files name their sources by relative paths, so
# that ccache hits from a clone in another folder (CMake's own unity build
# writes absolute ones). A file with definitions or dependencies of its own,
# or one marked SKIP_UNITY_BUILD_INCLUSION, compiles alone.
set(CORVESSA_BATCH_SIZE 8 CACHE STRING "Source files compiled together (1: each alone)")

function(corvessa_batch_sources target)
  if(CORVESSA_BATCH_SIZE LESS 2)
    return()
  endif()
  get_target_property(sources ${target} SOURCES)
  set(batch_dir "${CMAKE_CURRENT_BINARY_DIR}/batches/${target}")
  set(content "")
  set(count 0)
  set(index 0)
  foreach(source IN LISTS sources)
    cmake_path(ABSOLUTE_PATH source BASE_DIRECTORY "${CMAKE_CURRENT_SOURCE_DIR}" NORMALIZE)
    get_source_file_property(definitions "${source}" COMPILE_DEFINITIONS)
    get_source_file_property(depends "${source}" OBJECT_DEPENDS)
    get_source_file_property(alone "${source}" SKIP_UNITY_BUILD_INCLUSION)
    cmake_path(IS_PREFIX PROJECT_SOURCE_DIR "${source}" in_tree)
    cmake_path(IS_PREFIX PROJECT_BINARY_DIR "${source}" generated)
    if(NOT source MATCHES "\\.cpp$" OR NOT in_tree OR generated OR definitions OR depends OR alone)
      continue()
    endif()
    file(RELATIVE_PATH relative "${batch_dir}" "${source}")
    string(APPEND content "#include \"${relative}\"\n")
    set_source_files_properties("${source}" PROPERTIES HEADER_FILE_ONLY ON)
    math(EXPR count "${count} + 1")
    if(count EQUAL CORVESSA_BATCH_SIZE)
      corvessa_write_batch(${target} "${batch_dir}" ${index} "${content}")
      set(content "")
      set(count 0)
      math(EXPR index "${index} + 1")
    endif()
  endforeach()
  if(count GREATER 0)
    corvessa_write_batch(${target} "${batch_dir}" ${index} "${content}")
  endif()
endfunction()

function(corvessa_write_batch target batch_dir index content)
  set(file "${batch_dir}/batch_${index}.cpp")
  file(CONFIGURE OUTPUT "${file}" CONTENT "${content}" @ONLY)
  target_sources(${target} PRIVATE "${file}")
endfunction()

# Batches are made once the folder's CMakeLists has set every file's own
# properties.
function(corvessa_batch_later target)
  cmake_language(EVAL CODE "cmake_language(DEFER CALL corvessa_batch_sources ${target})")
endfunction()

# A test binary runs as a few processes of about this many tests each: a
# sanitized binary's start-up costs seconds of CPU, which one process per test
# paid two thousand times. gtest's own sharding splits them.
set(CORVESSA_TESTS_PER_SHARD 16 CACHE STRING "GoogleTest cases run in one test process")

# A test binary is linked at a fixed address: a position-independent one
# makes the loader apply millions of relocations (the sanitizers' records of
# every global) at each start, and the linker write them.
function(corvessa_fixed_address target)
  target_link_options(${target} PRIVATE -no-pie)
endfunction()

function(corvessa_test_shards target)
  set(shards_file "${CMAKE_CURRENT_BINARY_DIR}/${target}_shards.cmake")
  set(include_file "${CMAKE_CURRENT_BINARY_DIR}/${target}_include.cmake")
  add_custom_command(
    TARGET ${target} POST_BUILD
    COMMAND ${CMAKE_COMMAND} -D "TEST_BINARY=$<TARGET_FILE:${target}>"
            -D "CTEST_FILE=${shards_file}" -D "TESTS_PER_SHARD=${CORVESSA_TESTS_PER_SHARD}"
            -D "TEST_PREFIX=${target}" -D "TEST_ENVIRONMENT=CORVESSA_TEST_TMP=${CMAKE_BINARY_DIR}/tmp"
            -P "${PROJECT_SOURCE_DIR}/cmake/test_shards.cmake"
    BYPRODUCTS "${shards_file}"
    VERBATIM)
  # Until the binary is built its shards are unknown, and CTest says so.
  file(WRITE "${include_file}"
       "if(EXISTS [=[${shards_file}]=])\n"
       "  include([=[${shards_file}]=])\n"
       "else()\n"
       "  add_test([=[${target}_NOT_BUILT]=] [=[${target}_NOT_BUILT]=])\n"
       "endif()\n")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES "${include_file}")
endfunction()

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
    target_precompile_headers(corvessa_${name} PRIVATE ${CORVESSA_HEADERS})
    corvessa_batch_later(corvessa_${name})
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
    target_precompile_headers(corvessa_${name}_testing PRIVATE ${CORVESSA_TEST_HEADERS})
    corvessa_batch_later(corvessa_${name}_testing)
    target_link_libraries(corvessa_${name}_testing PUBLIC corvessa_${name} GTest::gtest)
  endif()

  if(tests AND CORVESSA_TESTS)
    add_executable(${name}_test ${tests})
    target_compile_options(${name}_test PRIVATE ${CORVESSA_WARNINGS})
    target_precompile_headers(${name}_test PRIVATE ${CORVESSA_TEST_HEADERS})
    corvessa_batch_later(${name}_test)
    target_link_libraries(${name}_test PRIVATE corvessa_${name} ${ARG_TEST_DEPS}
                          GTest::gmock GTest::gtest_main)
    corvessa_fixed_address(${name}_test)
    corvessa_test_shards(${name}_test)
  endif()

  if(benches AND CORVESSA_BENCHMARKS)
    add_executable(${name}_bench ${benches})
    target_compile_options(${name}_bench PRIVATE ${CORVESSA_WARNINGS})
    target_link_libraries(${name}_bench PRIVATE corvessa_${name} ${ARG_TEST_DEPS}
                          benchmark::benchmark_main)
  endif()
endfunction()
