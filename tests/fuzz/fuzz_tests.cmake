# The fuzz targets as tests of this (gcc) tree: fuzz.build, a fixture, configures the clang tree
# <build>/fuzz once (-DVORNSYNC_FUZZERS=ON) and builds every target; then one test a target,
# fuzz.<name>, runs it for 20 seconds over seeds from the repository (tests/fuzz/fuzz_run.sh)
# and fails on any crash or sanitizer report. The targets are found by the same glob as the
# fuzz tree's, so a new *_fuzzer.cc is built and run without a change here. Without clang (or
# its libFuzzer) they are skipped, saying so.
set(FUZZ_SCRIPTS ${CMAKE_SOURCE_DIR}/tests/fuzz)
add_test(NAME fuzz.build COMMAND bash ${FUZZ_SCRIPTS}/fuzz_prepare.sh ${CMAKE_BINARY_DIR}
                                 ${CMAKE_SOURCE_DIR})
# A high cost makes CTest start the build early, beside the short tests.
set_tests_properties(fuzz.build PROPERTIES FIXTURES_SETUP fuzz_build SKIP_RETURN_CODE 77
                     TIMEOUT 1800 COST 900)

file(GLOB_RECURSE FUZZ_TEST_SOURCES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/src/*_fuzzer.cc
     ${CMAKE_SOURCE_DIR}/hotsync/*_fuzzer.cc)
foreach(source ${FUZZ_TEST_SOURCES})
  get_filename_component(name ${source} NAME_WE)
  add_test(NAME fuzz.${name} COMMAND bash ${FUZZ_SCRIPTS}/fuzz_run.sh ${CMAKE_BINARY_DIR}
                                     ${CMAKE_SOURCE_DIR} ${source})
  # The seeds of database files are made by the program of this tree (hotsync image build).
  set_tests_properties(fuzz.${name} PROPERTIES FIXTURES_REQUIRED fuzz_build
                       SKIP_RETURN_CODE 77 TIMEOUT 300)
endforeach()
