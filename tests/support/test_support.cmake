# Included by tests/CMakeLists.txt: the pieces of test support, each linking what it needs, and
# what each unit-test binary links: the libraries of what it tests and the pieces it uses. The
# Linux tree (tests/CMakeLists.txt) and the Windows one (tests/win32/CMakeLists.txt) build the
# same binaries from these lists.
if(WIN32)
  set(VORNSYNC_GTEST gtest gmock)
else()
  set(VORNSYNC_GTEST GTest::gtest GTest::gmock)
endif()
vornsync_include_root(test_support tests/support FROM ${CMAKE_CURRENT_LIST_DIR})

# Scratch folders and the registry of one test: a registry export file on POSIX, the real
# registry on Windows (tests/win32/registry_fixture.cc).
set(sources ${CMAKE_CURRENT_LIST_DIR}/temp_dir.cc
    ${CMAKE_CURRENT_LIST_DIR}/registry_fixture.cc)
if(WIN32)
  list(APPEND sources ${CMAKE_SOURCE_DIR}/tests/win32/registry_fixture.cc)
else()
  list(APPEND sources ${CMAKE_CURRENT_LIST_DIR}/registry_fixture_file.cc)
endif()
add_library(test_support STATIC ${sources})
target_include_directories(test_support PUBLIC ${test_support_INCLUDE_ROOT})
target_link_libraries(test_support PUBLIC platform util ${VORNSYNC_GTEST})
if(WIN32)
  target_link_libraries(test_support PUBLIC advapi32)
endif()

# Handheld records built byte by byte from the layouts (handheld_records.h), and list items
# (list_items.h).
add_library(test_support_records STATIC ${CMAKE_CURRENT_LIST_DIR}/handheld_records.cc)
target_include_directories(test_support_records PUBLIC ${test_support_INCLUDE_ROOT})
target_link_libraries(test_support_records PUBLIC handheld handheld_layouts hotsync_database util)

# The conduit's log lines go to the host's log in the test programs of the folders that log, as
# they go there once the conduit is loaded (conduit/library_startup.cc): an object, so that it
# is linked whole.
add_library(test_support_host_log OBJECT ${CMAKE_CURRENT_LIST_DIR}/host_log.cc)
target_link_libraries(test_support_host_log PUBLIC host hotsync_session util)

if(NOT WIN32)
  # Serial lines of pseudo-terminals (pty_line.h: a relay that damages, drops and paces bytes)
  # and a transport that answers from a script (scripted_transport.h), for the serial tests.
  find_package(Threads REQUIRED)
  add_library(test_support_serial STATIC ${CMAKE_CURRENT_LIST_DIR}/pty_line.cc)
  target_include_directories(test_support_serial PUBLIC ${test_support_INCLUDE_ROOT})
  target_link_libraries(test_support_serial PUBLIC hotsync_netsync Threads::Threads)

  # A handheld played on the USB seam, from a recorded session (fake_usb_device.h).
  add_library(test_support_usb STATIC ${CMAKE_CURRENT_LIST_DIR}/fake_usb_device.cc)
  target_include_directories(test_support_usb PUBLIC ${test_support_INCLUDE_ROOT})
  target_link_libraries(test_support_usb PUBLIC hotsync_usb hotsync_netsync)
endif()

# Every unit-test binary links the platform's "desktop" layer and GoogleTest.
set(common platform_faults_desktop ${VORNSYNC_GTEST})
set(host_side hotsync_session hotsync_store)
set(VORNSYNC_LINKS_util_tests util platform platform_program test_support ${common})
if(NOT WIN32)
  # The serial port's test runs over a pseudo-terminal line.
  list(APPEND VORNSYNC_LINKS_util_tests platform_serial test_support_serial)
endif()
set(VORNSYNC_LINKS_settings_tests settings ${host_side} test_support test_support_host_log
    ${common})
set(VORNSYNC_LINKS_handheld_tests handheld ${host_side} test_support_records
    test_support_host_log ${common})
set(VORNSYNC_LINKS_import_tests import ${host_side} test_support test_support_host_log
    ${common})
set(VORNSYNC_LINKS_reports_tests reports ${host_side} test_support test_support_records
    test_support_host_log ${common})
set(VORNSYNC_LINKS_conduit_tests conduit ${host_side} test_support test_support_records
    ${common})
