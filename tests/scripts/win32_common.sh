# Shared by the Windows tests (sourced, not run): where the cross tree and the Wine prefix lie,
# and what each needs. The cross tree is <build>/win32, configured once with
# cmake/mingw-i686-posix.cmake; the Wine prefix, <build>/win32/wineprefix, is made once
# (32-bit) and kept between runs.
#   win32_init BUILD_DIR SOURCE_DIR   sets build_dir, source_dir, out, prefix
#   win32_need_compiler               exits 77 (skipped) without the cross compiler
#   win32_need_gtest                  exits 77 (skipped) without GoogleTest's sources
#   win32_has_wine                    whether Wine runs 32-bit programs here
#   win32_need_wine                   exits 77 (skipped) without Wine for 32-bit programs
#   win32_configure                   configures the cross tree unless it is configured
#   win32_wine ARGS...                runs wine in the prefix
win32_compiler=i686-w64-mingw32-g++-posix

win32_init() {
  build_dir=$(cd "$1" && pwd) || exit 1
  source_dir=$(cd "$2" && pwd) || exit 1
  out="$build_dir/win32"
  prefix="$out/wineprefix"
}

win32_need_compiler() {
  if ! command -v "$win32_compiler" >/dev/null 2>&1; then
    echo "skipped: $win32_compiler is not installed (package g++-mingw-w64-i686-posix)"
    exit 77
  fi
}

win32_gtest_sources=/usr/src/googletest

win32_need_gtest() {
  if [ ! -f "$win32_gtest_sources/CMakeLists.txt" ]; then
    echo "skipped: no GoogleTest sources in $win32_gtest_sources (package googletest)"
    exit 77
  fi
}

# Wine for 32-bit programs is installed and its loader runs here: a system whose kernel runs no
# 32-bit programs (no IA-32 emulation) has the packages but fails with "Exec format error".
win32_has_wine() {
  command -v wine >/dev/null 2>&1 && command -v wineserver >/dev/null 2>&1 &&
    [ -d /usr/lib/i386-linux-gnu/wine/i386-windows ] &&
    WINEDEBUG=-all timeout 60 wine --version >/dev/null 2>&1
}

win32_need_wine() {
  if ! win32_has_wine; then
    echo "skipped: no Wine for 32-bit programs here (packages wine, wine32:i386, and a system" \
      "that runs 32-bit programs)"
    exit 77
  fi
}

win32_configure() {
  local toolchain="$source_dir/cmake/mingw-i686-posix.cmake"
  # A tree of another toolchain or without the tests (an older one of this script) is made
  # anew.
  if [ -f "$out/CMakeCache.txt" ] &&
     { ! grep -q "^CMAKE_TOOLCHAIN_FILE:.*=$toolchain\$" "$out/CMakeCache.txt" ||
       ! grep -q "^VORNSYNC_TESTS:BOOL=ON\$" "$out/CMakeCache.txt"; }; then
    rm -rf "$out/CMakeCache.txt" "$out/CMakeFiles"
  fi
  [ -f "$out/CMakeCache.txt" ] && return 0
  cmake -S "$source_dir" -B "$out" -G "Unix Makefiles" -DCMAKE_TOOLCHAIN_FILE="$toolchain" \
    -DVORNSYNC_TESTS=ON -DVORNSYNC_BENCHMARKS=OFF >"$out.configure.log" 2>&1 || {
    cat "$out.configure.log"
    rm -f "$out/CMakeCache.txt"
    echo "FAIL: the Windows build could not be configured"
    exit 1
  }
}

win32_wine() {
  WINEPREFIX="$prefix" WINEARCH=win32 WINEDEBUG=-all wine "$@"
}
