#!/usr/bin/env bash
# The setup of the Windows tests (CTest fixtures, see tests/win32/wine_tests.cmake):
#   win32_prepare.sh build BUILD_DIR SOURCE_DIR    configures the cross tree once and builds
#                                                  VornSync.dll, hotsync.dll and the unit tests
#   win32_prepare.sh prefix BUILD_DIR SOURCE_DIR   makes the 32-bit Wine prefix unless it is there
#   win32_prepare.sh stop BUILD_DIR SOURCE_DIR     stops the prefix's Wine server
# Skipped (exit 77) without the cross compiler or Wine.
set -u
. "$(dirname "$0")/win32_common.sh"
what=$1
win32_init "$2" "$3"
case "$what" in
  build)
    win32_need_compiler
    win32_need_gtest
    win32_configure
    jobs=${VORNSYNC_WIN32_JOBS:-4}
    started=$(date +%s)
    cmake --build "$out" -j "$jobs" --target vornsync hotsync_host win32_smoke win32_unit_tests \
      >"$out.build.log" 2>&1 || {
      grep -E "error|Error" "$out.build.log" | head -n 40
      tail -n 20 "$out.build.log"
      echo "FAIL: the Windows build failed (whole log: $out.build.log)"
      exit 1
    }
    echo "ok: the Windows build in $out is up to date ($(( $(date +%s) - started )) s)"
    ;;
  prefix)
    win32_need_wine
    if [ ! -f "$prefix/system.reg" ] || [ ! -d "$prefix/drive_c/windows/system32" ]; then
      rm -rf "$prefix"
      mkdir -p "$out"
      started=$(date +%s)
      if ! WINEPREFIX="$prefix" WINEARCH=win32 WINEDEBUG=-all timeout 300 wineboot -i \
           >"$out.wineboot.log" 2>&1; then
        cat "$out.wineboot.log"
        echo "FAIL: the Wine prefix $prefix could not be made"
        exit 1
      fi
      echo "ok: made the Wine prefix $prefix ($(( $(date +%s) - started )) s)"
    else
      echo "ok: the Wine prefix $prefix is there"
    fi
    ;;
  stop)
    win32_need_wine
    [ -d "$prefix" ] && WINEPREFIX="$prefix" wineserver -k >/dev/null 2>&1
    echo "ok: the Wine server of $prefix is stopped"
    ;;
  *)
    echo "usage: win32_prepare.sh build|prefix|stop BUILD_DIR SOURCE_DIR"
    exit 2
    ;;
esac
exit 0
