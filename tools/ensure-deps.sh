#!/usr/bin/env bash
# Checks for what the build and the tests need, and installs what is missing when it can
# (as root, through apt-get). Prints what is missing and how to get it otherwise.
#   --win32   the Windows cross compiler is required too (make win32)
set -u
want_win32=0
[ "${1:-}" = "--win32" ] && want_win32=1

missing=()
optional=()
need() {  # need PACKAGE TEST-COMMAND...
  local package=$1; shift
  "$@" >/dev/null 2>&1 || missing+=("$package")
}
need cmake command -v cmake
need g++ command -v g++
need make command -v make
need libgtest-dev test -f /usr/include/gtest/gtest.h
need libgmock-dev test -f /usr/include/gmock/gmock.h
need libbenchmark-dev test -f /usr/include/benchmark/benchmark.h
need libpalm-pdb-perl perl -MPalm::PDB -e 1
need libpalm-perl perl -MPalm::Memo -e 1
need python3 command -v python3
# JSON output of the program (never the conduit).
need nlohmann-json3-dev test -f /usr/include/nlohmann/json.hpp
# USB (hotsync/usb): libusb-1.0, found by pkg-config (the program builds without it, without USB).
need libusb-1.0-0-dev pkg-config --exists libusb-1.0
# The manual page is made from the program's --help.
need help2man command -v help2man
# GoogleTest's sources, cross-built for the Windows test binaries.
need googletest test -f /usr/src/googletest/CMakeLists.txt
# What building the independent desktop peer (pilot-link, for the interoperability test) needs.
need autoconf command -v autoconf
need automake command -v automake
need libtool command -v libtoolize
need pkg-config command -v pkg-config
need bison command -v bison
need flex command -v flex
need libpopt-dev test -f /usr/include/popt.h
# The Windows cross compiler: required by `make win32`; for `make test` only wanted (the Windows
# build check is skipped without it), so failing to install it is no error then.
if ! command -v i686-w64-mingw32-g++ >/dev/null 2>&1; then
  if [ $want_win32 = 1 ]; then missing+=(g++-mingw-w64-i686); else optional+=(g++-mingw-w64-i686); fi
fi

# clang with libFuzzer and the sanitizers' run-time libraries (Debian: clang, and libclang-rt-dev,
# which clang only recommends) builds and runs the fuzz targets in `make test`; wanted, not
# required (the fuzz tests are skipped without it).
fuzz_packages=()
command -v clang++ >/dev/null 2>&1 || fuzz_packages+=(clang)
ls /usr/lib/llvm-*/lib/clang/*/lib/linux/libclang_rt.fuzzer-*.a >/dev/null 2>&1 ||
  fuzz_packages+=(libclang-rt-dev)

# clang-format and clang-tidy of version 14 (the layout and the checks depend on the version)
# for the format and tidy checks of `make test`; wanted, not required (the checks are skipped
# without them).
has_version_14() {  # has_version_14 TOOL: TOOL-14, or TOOL itself of version 14, is installed
  command -v "$1-14" >/dev/null 2>&1 ||
    "$1" --version 2>/dev/null | grep -q 'version 14\.'
}
lint_packages=()
has_version_14 clang-format || lint_packages+=(clang-format-14)
has_version_14 clang-tidy || lint_packages+=(clang-tidy-14)

# Wine for 32-bit programs runs the Windows build's synchronization check; wanted, not required.
want_wine=0
if ! command -v wine >/dev/null 2>&1 || [ ! -d /usr/lib/i386-linux-gnu/wine/i386-windows ]; then
  want_wine=1
fi

can_install=0
[ "$(id -u)" = 0 ] && command -v apt-get >/dev/null 2>&1 && can_install=1
export DEBIAN_FRONTEND=noninteractive

apt_install() {  # apt_install PACKAGE...: installs, updating the package lists once if needed
  apt-get install -y --no-install-recommends "$@" >>/tmp/vornsync-apt.log 2>&1 && return 0
  apt-get update >>/tmp/vornsync-apt.log 2>&1 || true
  apt-get install -y --no-install-recommends "$@" >>/tmp/vornsync-apt.log 2>&1
}

if [ ${#missing[@]} -gt 0 ]; then
  echo "ensure-deps: missing packages: ${missing[*]}"
  if [ $can_install = 0 ]; then
    echo "ensure-deps: install them with: sudo apt-get install ${missing[*]}"
    exit 1
  fi
  echo "ensure-deps: installing them with apt-get"
  if ! apt_install "${missing[@]}"; then
    echo "ensure-deps: apt-get could not install ${missing[*]}; see /tmp/vornsync-apt.log"
    exit 1
  fi
fi
if [ ${#optional[@]} -gt 0 ] && [ $can_install = 1 ]; then
  echo "ensure-deps: installing ${optional[*]} for the Windows build check"
  apt_install "${optional[@]}" ||
    echo "ensure-deps: could not install ${optional[*]}; the Windows build check is skipped"
fi
if [ ${#fuzz_packages[@]} -gt 0 ] && [ $can_install = 1 ]; then
  echo "ensure-deps: installing ${fuzz_packages[*]} for the fuzz targets"
  apt_install "${fuzz_packages[@]}" ||
    echo "ensure-deps: could not install ${fuzz_packages[*]}; the fuzz tests are skipped"
elif [ ${#fuzz_packages[@]} -gt 0 ]; then
  echo "ensure-deps: the fuzz tests are skipped without ${fuzz_packages[*]}" \
    "(sudo apt-get install ${fuzz_packages[*]})"
fi
if [ ${#lint_packages[@]} -gt 0 ] && [ $can_install = 1 ]; then
  echo "ensure-deps: installing ${lint_packages[*]} for the format and tidy checks"
  apt_install "${lint_packages[@]}" ||
    echo "ensure-deps: could not install ${lint_packages[*]}; the format and tidy checks are skipped"
elif [ ${#lint_packages[@]} -gt 0 ]; then
  echo "ensure-deps: the format and tidy checks are skipped without ${lint_packages[*]}" \
    "(sudo apt-get install ${lint_packages[*]})"
fi
if [ $want_wine = 1 ] && [ $can_install = 1 ] && command -v dpkg >/dev/null 2>&1; then
  echo "ensure-deps: installing wine and wine32:i386 for the Windows run check"
  { dpkg --add-architecture i386 && apt-get update && \
    apt-get install -y --no-install-recommends wine wine32:i386; } >>/tmp/vornsync-apt.log 2>&1 ||
    echo "ensure-deps: could not install Wine; the Windows run check is skipped"
fi
exit 0
