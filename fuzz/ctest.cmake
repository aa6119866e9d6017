# Fuzz smoke tests for the main build: include()d from the tests, defines nothing without clang++.
# fuzz.build configures and builds fuzz/ with clang++ below this build tree; each fuzz.<target>
# then runs its fuzzer for a few seconds from its seeds and fails on any finding.
find_program(Q2FUZZ_CLANGXX NAMES clang++-14 clang++)
find_program(Q2FUZZ_BASH NAMES bash)
if(NOT Q2FUZZ_CLANGXX OR NOT Q2FUZZ_BASH)
  message(STATUS "fuzz: clang++ not found; the fuzz smoke tests are not defined")
  return()
endif()

set(Q2FUZZ_SECONDS 3 CACHE STRING "Seconds each fuzz smoke test runs its fuzzer")
set(Q2FUZZ_SCRIPT ${CMAKE_SOURCE_DIR}/scripts/fuzz.sh)
set(Q2FUZZ_ENV "Q2FUZZ_BUILD=${CMAKE_BINARY_DIR}/fuzz")

add_test(NAME fuzz.build COMMAND ${Q2FUZZ_BASH} ${Q2FUZZ_SCRIPT} --build)
set_tests_properties(fuzz.build PROPERTIES FIXTURES_SETUP q2fuzz ENVIRONMENT "${Q2FUZZ_ENV}"
  TIMEOUT 900)

foreach(target redirect_list toml enabled_set text_fix sjson dual_screen dual_screen_host)
  add_test(NAME fuzz.${target}
    COMMAND ${Q2FUZZ_BASH} ${Q2FUZZ_SCRIPT} --smoke ${target} ${Q2FUZZ_SECONDS})
  set_tests_properties(fuzz.${target} PROPERTIES FIXTURES_REQUIRED q2fuzz
    ENVIRONMENT "${Q2FUZZ_ENV}" TIMEOUT 300)
endforeach()
