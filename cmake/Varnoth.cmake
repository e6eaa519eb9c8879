# Helpers every folder uses: one static library per src/ folder, one test binary per library.

set(VARNOTH_WARNINGS -Wall -Wextra -Werror -Wno-missing-field-initializers)
# Debug information without per-assignment variable tracking: that pass was about a quarter of an
# optimised object's compile time, and only makes some variables' values more precise in a debugger.
set(VARNOTH_DEBUG_INFO $<$<CXX_COMPILER_ID:GNU>:-fno-var-tracking-assignments>)
# Test code itself is light (the work happens in the libraries, built as configured), and at -O2
# a test file of a few hundred lines took twenty seconds to compile: tests build at -O1 without
# variable tracking, about half the time, which is most of a cold two-core build.
set(VARNOTH_TEST_CODE $<$<NOT:$<CONFIG:Debug>>:-O1> $<$<CXX_COMPILER_ID:GNU>:-fno-var-tracking>)

set(VARNOTH_BATCH 6)
# Libraries whose files share internal helper names compile file by file until those are renamed;
# none do now.
set(VARNOTH_UNBATCHED_LIBRARIES)

# varnoth_test_pch(): the shared header plus gtest, precompiled once with the tests' flags (a header
# precompiled with other flags would be refused). gmock stays out: few tests use it, and with it in
# the header every test file paid twice the template instantiation time at its end.
function(varnoth_test_pch)
  add_library(varnoth_test_pch STATIC ${CMAKE_SOURCE_DIR}/src/pch_anchor.cpp)
  target_precompile_headers(varnoth_test_pch PRIVATE ${CMAKE_SOURCE_DIR}/src/pch.hpp <gtest/gtest.h>)
  target_compile_options(varnoth_test_pch PRIVATE ${VARNOTH_WARNINGS} ${VARNOTH_TEST_CODE})
  target_link_libraries(varnoth_test_pch PRIVATE nlohmann_json::nlohmann_json Threads::Threads GTest::gtest)
endfunction()

# varnoth_test_code(TARGET): test support code (the loopback fakes) builds like the tests and shares
# the libraries' precompiled header (it does not include gtest).
function(varnoth_test_code target)
  target_compile_options(${target} PRIVATE ${VARNOTH_WARNINGS} ${VARNOTH_TEST_CODE})
  target_precompile_headers(${target} REUSE_FROM varnoth_pch)
endfunction()

# varnoth_library(NAME SOURCES ... [DEPS ...])
function(varnoth_library name)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS" ${ARGN})
  # Batched like the tests (see varnoth_test): the libraries' files spend much of their time on the
  # same headers and the same template instantiations; a batch of six took 35-60% of the time its
  # files take alone (measured cold, one core). Internal helpers of one library must not share a name.
  if(name IN_LIST VARNOTH_UNBATCHED_LIBRARIES)
    set(batched ${ARG_SOURCES})
  else()
    varnoth_batches(batched ${name} ${CMAKE_SOURCE_DIR}/src ${ARG_SOURCES})
  endif()
  add_library(${name} STATIC ${batched})
  # The application's folders include each other as "dispatch/...", "sessions/...".
  target_include_directories(${name} PUBLIC ${CMAKE_SOURCE_DIR}/src ${CMAKE_SOURCE_DIR}/src/zolan_desktop)
  target_compile_options(${name} PRIVATE ${VARNOTH_WARNINGS} ${VARNOTH_DEBUG_INFO})
  target_link_libraries(${name} PUBLIC ${ARG_DEPS})
  target_precompile_headers(${name} REUSE_FROM varnoth_pch)
endfunction()

# varnoth_batches(OUT NAME BASE SOURCES...): the sources of one target grouped into batch files of
# VARNOTH_BATCH that include them by their path under BASE (src/ or tests/, both on the include
# path). CMake's own unity files name each source by its absolute path, so a clone in another folder
# would miss every cached batch. Files outside BASE, C files, and those marked
# SKIP_UNITY_BUILD_INCLUSION compile on their own.
function(varnoth_batches out name base)
  set(result "")
  set(content "")
  set(count 0)
  set(index 0)
  foreach(src ${ARGN})
    get_filename_component(path ${src} ABSOLUTE)
    file(RELATIVE_PATH rel ${base} ${path})
    get_source_file_property(alone ${src} SKIP_UNITY_BUILD_INCLUSION)
    if(alone OR rel MATCHES "^[.][.]/" OR NOT rel MATCHES "[.]cpp$")
      list(APPEND result ${path})
      continue()
    endif()
    string(APPEND content "#include \"${rel}\"\n")
    math(EXPR count "${count} + 1")
    if(count EQUAL VARNOTH_BATCH)
      file(GENERATE OUTPUT ${CMAKE_CURRENT_BINARY_DIR}/${name}_batch_${index}.cpp CONTENT "${content}")
      list(APPEND result ${CMAKE_CURRENT_BINARY_DIR}/${name}_batch_${index}.cpp)
      set(content "")
      set(count 0)
      math(EXPR index "${index} + 1")
    endif()
  endforeach()
  if(count GREATER 0)
    file(GENERATE OUTPUT ${CMAKE_CURRENT_BINARY_DIR}/${name}_batch_${index}.cpp CONTENT "${content}")
    list(APPEND result ${CMAKE_CURRENT_BINARY_DIR}/${name}_batch_${index}.cpp)
  endif()
  set(${out} ${result} PARENT_SCOPE)
endfunction()

# varnoth_test(NAME LABEL label SOURCES ... DEPS ... [ENV k=v ...])
# One gtest binary registered as one CTest entry carrying its label.
function(varnoth_test name)
  cmake_parse_arguments(ARG "" "LABEL;TIMEOUT" "SOURCES;DEPS;ENV" ${ARGN})
  # A test file spends most of its time parsing and instantiating the same headers; compiled in
  # batches they do that once per batch. Batches stay small so one edited file rebuilds few others
  # (ccache hashes the whole batch). In a batch every test file is an included one, where gcc takes
  # a fixture in an anonymous namespace, used by TEST_F outside it, for a header's mistake.
  varnoth_batches(batched ${name} ${CMAKE_SOURCE_DIR}/tests ${ARG_SOURCES})
  add_executable(${name} ${batched})
  target_compile_options(${name} PRIVATE -Wno-subobject-linkage)
  target_include_directories(${name} PRIVATE ${CMAKE_SOURCE_DIR}/src ${CMAKE_SOURCE_DIR}/src/zolan_desktop ${CMAKE_SOURCE_DIR}/tests)
  target_compile_options(${name} PRIVATE ${VARNOTH_WARNINGS} ${VARNOTH_TEST_CODE})
  target_link_libraries(${name} PRIVATE ${ARG_DEPS} GTest::gtest GTest::gmock GTest::gtest_main)
  target_precompile_headers(${name} REUSE_FROM varnoth_test_pch)
  # Sixty test binaries each carrying the engine's debug sections filled the disk of a build; the
  # objects keep theirs for the debugger, only the linked tests drop them.
  target_link_options(${name} PRIVATE -Wl,--strip-debug)
  add_test(NAME ${name} COMMAND ${name} --gtest_brief=1 WORKING_DIRECTORY ${CMAKE_BINARY_DIR})
  if(NOT ARG_TIMEOUT)
    set(ARG_TIMEOUT 300)
  endif()
  set_tests_properties(${name} PROPERTIES LABELS "${ARG_LABEL}" TIMEOUT ${ARG_TIMEOUT})
  if(ARG_ENV)
    set_tests_properties(${name} PROPERTIES ENVIRONMENT "${ARG_ENV}")
  endif()
endfunction()

# varnoth_bench(NAME SOURCES ... DEPS ...)
function(varnoth_bench name)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS" ${ARGN})
  add_executable(bench_${name} ${ARG_SOURCES})
  set_target_properties(bench_${name} PROPERTIES OUTPUT_NAME ${name} RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bench)
  target_include_directories(bench_${name} PRIVATE ${CMAKE_SOURCE_DIR}/src ${CMAKE_SOURCE_DIR}/src/zolan_desktop ${CMAKE_SOURCE_DIR}/bench)
  target_compile_options(bench_${name} PRIVATE ${VARNOTH_WARNINGS})
  target_link_libraries(bench_${name} PRIVATE ${ARG_DEPS} benchmark::benchmark)
  target_link_options(bench_${name} PRIVATE -Wl,--strip-debug)
endfunction()
