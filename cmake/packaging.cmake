# `make package` (cpack in the build tree): a Debian package of what `make install` installs,
# under /usr: the program, the conduit, libhotsync, the man page, the shell completions, the
# user guide (share/doc/vornsync) and the udev rule. The program finds the conduit beside it
# (../lib/libvornsync.so) there as in the build tree.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME vornsync)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "VornSync")
set(CPACK_PACKAGE_CONTACT "VornSync developers <vornsync@localhost>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
    "Synchronization conduit for QuickBooks lists and handheld reports, with the hotsync host")
set(CPACK_PACKAGE_DESCRIPTION
    "VornSync imports QuickBooks list exports into a handheld's list databases and copies the "
    "handheld's reports into desktop files. The package holds the conduit (libvornsync.so), the "
    "host library libhotsync.so and the hotsync program, which synchronizes a handheld image or "
    "a handheld over the network.")
# The installed files without their debugging information, as Debian packages them.
set(CPACK_STRIP_FILES ON)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# The libraries the package's files need, as dpkg-shlibdeps finds them (Debian package
# dpkg-dev); without it the package names no dependencies, and says so.
find_program(VORNSYNC_DPKG_SHLIBDEPS dpkg-shlibdeps)
if(VORNSYNC_DPKG_SHLIBDEPS)
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
  # The package's own libraries are found where the build put them.
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS_PRIVATE_DIRS ${CMAKE_BINARY_DIR}/lib)
else()
  message(STATUS "dpkg-shlibdeps not found: the Debian package names no dependencies "
                 "(install the package dpkg-dev)")
endif()
include(CPack)
# `make install` and `make package` build everything first (the Makefile's targets depend on
# `all`); the tree's own install step then only checks the build, which would walk every target
# of the tree (tests, benchmarks, the cross builds' fixtures) again.
set(CMAKE_SKIP_INSTALL_ALL_DEPENDENCY ON)
