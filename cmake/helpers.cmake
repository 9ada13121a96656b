# add_unit_test(NAME SOURCES ... LIBS ...): one GoogleTest binary, run by CTest as one test.
# The web build has no GoogleTest: there its unit tests are the native build's.
function(add_unit_test name)
  if(EMSCRIPTEN)
    return()
  endif()
  cmake_parse_arguments(T "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE ${T_LIBS} GTest::gtest GTest::gtest_main)
  add_test(NAME ${name} COMMAND ${name} WORKING_DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR})
  set_tests_properties(${name} PROPERTIES
    ENVIRONMENT "PROJECT_SOURCE_DIR=${PROJECT_SOURCE_DIR};BIN_DIR=${CMAKE_BINARY_DIR}/bin")
endfunction()

# add_fuzz_target(NAME SOURCES ... LIBS ...): a libFuzzer binary, built only in the fuzz preset.
set(FUZZ_TARGETS "" CACHE INTERNAL "")
function(add_fuzz_target name)
  if(NOT FUZZ)
    return()
  endif()
  cmake_parse_arguments(T "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE ${T_LIBS})
  target_link_options(${name} PRIVATE -fsanitize=fuzzer)
  set(FUZZ_TARGETS "${FUZZ_TARGETS};${name}" CACHE INTERNAL "")
endfunction()
