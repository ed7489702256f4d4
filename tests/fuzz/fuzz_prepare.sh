#!/usr/bin/env bash
# The setup of the fuzz tests (a CTest fixture, see tests/fuzz/fuzz_tests.cmake):
#   fuzz_prepare.sh BUILD_DIR SOURCE_DIR
# configures the clang tree BUILD_DIR/fuzz once (-DVORNSYNC_FUZZERS=ON) and builds every fuzz
# target. Skipped (exit 77) without clang and its libFuzzer; a target that does not build fails.
set -u
. "$(dirname "$0")/fuzz_common.sh"
fuzz_init "$1" "$2"
fuzz_need_clang
# A tree of another compiler or without the fuzz targets is made anew.
if [ -f "$out/CMakeCache.txt" ] &&
   ! grep -q "^VORNSYNC_FUZZERS:BOOL=ON\$" "$out/CMakeCache.txt"; then
  rm -rf "$out/CMakeCache.txt" "$out/CMakeFiles"
fi
if [ ! -f "$out/CMakeCache.txt" ]; then
  mkdir -p "$out"
  cmake -S "$source_dir" -B "$out" -G "Unix Makefiles" -DCMAKE_CXX_COMPILER="$fuzz_compiler" \
    -DVORNSYNC_FUZZERS=ON -DVORNSYNC_TESTS=OFF -DVORNSYNC_BENCHMARKS=OFF \
    >"$out.configure.log" 2>&1 || {
    cat "$out.configure.log"
    rm -f "$out/CMakeCache.txt"
    echo "FAIL: the fuzz tree could not be configured"
    exit 1
  }
fi
jobs=${VORNSYNC_FUZZ_JOBS:-4}
started=$(date +%s)
cmake --build "$out" -j "$jobs" --target fuzzers >"$out.build.log" 2>&1 || {
  grep -E "error|Error" "$out.build.log" | head -n 40
  tail -n 20 "$out.build.log"
  echo "FAIL: the fuzz targets did not build (whole log: $out.build.log)"
  exit 1
}
echo "ok: the fuzz targets in $out/fuzzers are up to date ($(( $(date +%s) - started )) s)"
exit 0
