# The unit tests of the Windows build, run under Wine as tests of this (Linux) tree, one test
# per program: win32.util_tests, win32.settings_tests, ... Each runs the program of the cross
# tree <build>/win32 (tests/win32/CMakeLists.txt) in one 32-bit Wine prefix that all of them
# share, with the Win32 platform layer, the real registry and real files, and prints the cases
# that failed. Two fixtures come first: win32.build configures the cross tree once and builds
# it (-j4), win32.prefix makes the Wine prefix once; win32.stop stops its Wine server at the
# end. Without the cross compiler or Wine they are skipped, saying so.
set(WIN32_SCRIPTS ${CMAKE_SOURCE_DIR}/tests/scripts)

foreach(step build prefix stop)
  add_test(NAME win32.${step} COMMAND bash ${WIN32_SCRIPTS}/win32_prepare.sh ${step}
                                      ${CMAKE_BINARY_DIR} ${CMAKE_SOURCE_DIR})
endforeach()
# A high cost makes CTest start the build first, before the short tests of the Linux tree.
set_tests_properties(win32.build PROPERTIES FIXTURES_SETUP win32_build SKIP_RETURN_CODE 77
                     TIMEOUT 1800 COST 1000)
set_tests_properties(win32.prefix PROPERTIES FIXTURES_SETUP win32_prefix SKIP_RETURN_CODE 77
                     TIMEOUT 600)
set_tests_properties(win32.stop PROPERTIES FIXTURES_CLEANUP win32_prefix SKIP_RETURN_CODE 77)

# Cases left out under Windows (WIN32_LEFT_OUT_<program>, a negative gtest filter), and why:
#   SettingsTest.TheSearchReadsTheRegistryFileOnce, ...OnceWhateverItsTime,
#   SettingsTest.AMalformedRegistryIs...: the registry export file that stands in for the
#     registry on POSIX (read once; malformed).
#   SettingsTest.JoinsAFolderAndAFileWithOneSeparator: the POSIX Env's separator '/'.
#   DesktopFileTest.AFailedCreateReportsItsCauseAndTriesNoOtherName: a file in a missing folder
#     is ERROR_PATH_NOT_FOUND on Windows, the cause "bad path" (3), not "file not found" (2).
#   DesktopFileTest.ATakenNameGetsTheFirstFreeNumber, DesktopFileTest.BackUpGivesTheFileIts...,
#   ReportTransferTest.ALinkThatLeadsNowhereTakesAName: symbolic links, which Wine does not
#     make (CreateSymbolicLink reports success and makes nothing).
set(WIN32_LEFT_OUT_settings_tests
    SettingsTest.TheSearchReadsTheRegistryFileOnce
    SettingsTest.TheSearchReadsTheRegistryFileOnceWhateverItsTime
    SettingsTest.AMalformedRegistryIsLoggedOncePerSynchronization
    SettingsTest.JoinsAFolderAndAFileWithOneSeparator
    DesktopFileTest.AFailedCreateReportsItsCauseAndTriesNoOtherName
    DesktopFileTest.ATakenNameGetsTheFirstFreeNumber
    DesktopFileTest.BackUpGivesTheFileItsBackupName)
set(WIN32_LEFT_OUT_reports_tests
    ReportTransferTest.ALinkThatLeadsNowhereTakesAName)

foreach(program util_tests settings_tests import_tests handheld_tests reports_tests conduit_tests)
  set(filter "")
  if(DEFINED WIN32_LEFT_OUT_${program})
    list(JOIN WIN32_LEFT_OUT_${program} ":" left_out)
    set(filter "-${left_out}")
  endif()
  add_test(NAME win32.${program}
           COMMAND bash ${WIN32_SCRIPTS}/win32_run_unit_tests.sh ${CMAKE_BINARY_DIR}
                   ${CMAKE_SOURCE_DIR} ${program} "${filter}")
  set_tests_properties(win32.${program} PROPERTIES
    FIXTURES_REQUIRED "win32_build;win32_prefix" SKIP_RETURN_CODE 77 TIMEOUT 900)
endforeach()

# The DLL checks, the synchronization through VornSync.dll and hotsync.exe beside the Linux
# build (tests/scripts/win32_build_test.sh) use the same tree and prefix.
if(TEST win32_build_test)
  set_tests_properties(win32_build_test PROPERTIES
    FIXTURES_REQUIRED "win32_build;win32_prefix" TIMEOUT 1800)
endif()
