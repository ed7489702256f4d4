#!/usr/bin/env bash
# Runs one of the unit test programs of the Windows build under Wine (a win32.* test, see
# tests/win32/wine_tests.cmake): win32_run_unit_tests.sh BUILD_DIR SOURCE_DIR NAME [FILTER].
# FILTER is a --gtest_filter pattern (cases that hold on POSIX only are left out by it). Prints
# the program's summary and the cases that failed; its exit status is the program's. Skipped
# (exit 77) without the cross compiler or Wine.
set -u
. "$(dirname "$0")/win32_common.sh"
win32_init "$1" "$2"
name=$3
filter=${4:-}
win32_need_compiler
win32_need_gtest
win32_need_wine
program="$out/bin/$name.exe"
[ -f "$program" ] || { echo "FAIL: $program is not built (see $out.build.log)"; exit 1; }
log="$out/$name.log"
args=()
[ -n "$filter" ] && args+=("--gtest_filter=$filter")
cd "$out/bin" || exit 1
# A case's own temporary folders lie in the prefix's temporary folder, removed by the case.
timeout "${VORNSYNC_WIN32_TIMEOUT:-600}" env WINEPREFIX="$prefix" WINEARCH=win32 WINEDEBUG=-all \
  wine "$program" "${args[@]}" >"$log" 2>&1
status=$?
tr -d '\r' <"$log" >"$log.txt"
if [ $status -ne 0 ]; then
  # The failures with their messages, then the summary.
  awk '/^\[ RUN      \]/{block=$0; next}
       /^\[       OK \]/{block=""; next}
       /^\[  FAILED  \].*\(/{print block; print; block=""; next}
       block!=""{block=block "\n" $0}' "$log.txt" | head -n 400
fi
grep -E '^\[(==========|  PASSED  |  SKIPPED |  FAILED  )\]' "$log.txt" | grep -v ' ms)$' |
  tail -n 60
[ $status -eq 124 ] && echo "FAIL: $name did not end within the time allowed"
[ $status -ne 0 ] && ! grep -q '^\[==========\]' "$log.txt" && tail -n 30 "$log.txt"
echo "$name under Wine: exit status $status (whole output: $log.txt)"
exit $status
