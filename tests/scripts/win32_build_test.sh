#!/usr/bin/env bash
# The same sources build as 32-bit Windows DLLs: in the cross tree of the Windows tests
# (<build>/win32, cmake/mingw-i686-posix.cmake; the CTest fixture win32.build configures and
# builds it, see tests/win32/wine_tests.cmake) this builds hotsync.exe too and checks that
# VornSync.dll exports exactly the six entry points by their plain names and imports nothing
# but hotsync.dll, KERNEL32, ADVAPI32 and msvcrt (no MinGW runtime DLL, which a host would
# lack), and that hotsync.dll and hotsync.exe need no MinGW runtime DLL either. Where Wine runs
# 32-bit programs, it then runs tests/win32/win32_smoke.cc in the shared Wine prefix: a host
# that loads VornSync.dll and synchronizes over a real desktop folder and registry, through
# the Win32 platform layer; and it synchronizes the example with hotsync.exe and with the Linux
# build, which must leave the same handheld and desktop files. Skipped (exit 77) when the cross
# compiler is not installed.
set -u
. "$(dirname "$0")/win32_common.sh"
win32_init "$1" "$2"
win32_need_compiler
win32_configure
cmake --build "$out" -j "${VORNSYNC_WIN32_JOBS:-4}" \
  --target vornsync hotsync_host win32_smoke hotsync_program >"$out.program.log" 2>&1 ||
  { tail -n 40 "$out.program.log"; echo "FAIL: the Windows build failed"; exit 1; }

dll="$out/lib/VornSync.dll"
[ -f "$dll" ] || dll="$out/bin/VornSync.dll"
[ -f "$dll" ] || { echo "FAIL: no VornSync.dll in $out"; exit 1; }
file_kind=$(i686-w64-mingw32-objdump -f "$dll" | grep -o 'file format [^ ]*')
[ "$file_kind" = "file format pei-i386" ] || { echo "FAIL: $dll is $file_kind"; exit 1; }

exports=$(i686-w64-mingw32-objdump -p "$dll" |
  awk '/\[Ordinal\/Name Pointer\] Table/{table=1; next} table && NF==0{table=0} table{print $NF}' |
  sort | tr '\n' ' ')
expected="CfgConduit ConfigureConduit GetConduitInfo GetConduitName GetConduitVersion OpenConduit "
if [ "$exports" != "$expected" ]; then
  echo "FAIL: VornSync.dll exports: $exports"
  echo "      expected:            $expected"
  exit 1
fi
echo "ok: $dll (pei-i386) exports $exports"

# The DLLs a file imports, in capitals, sorted.
imports() {
  i686-w64-mingw32-objdump -p "$1" | awk '/DLL Name:/{print toupper($3)}' | sort -u | tr '\n' ' '
}
dll_imports=$(imports "$dll")
expected_imports="ADVAPI32.DLL HOTSYNC.DLL KERNEL32.DLL MSVCRT.DLL "
if [ "$dll_imports" != "$expected_imports" ]; then
  echo "FAIL: VornSync.dll imports: $dll_imports"
  echo "      expected:            $expected_imports"
  exit 1
fi
echo "ok: VornSync.dll imports $dll_imports"
# The functions it takes from hotsync.dll: the log's detail function is looked up as the conduit
# runs, never imported, so that a host without it still loads the conduit.
host_functions=$(i686-w64-mingw32-objdump -p "$dll" |
  awk '/DLL Name:/{dll=toupper($3)} dll=="HOTSYNC.DLL" && $1 ~ /^[0-9a-f]+$/ && $3 ~ /^[A-Za-z_]/ {print $3}' |
  sort | tr '\n' ' ')
case " $host_functions" in
  *" HsLogAdd "*) ;;
  *) echo "FAIL: VornSync.dll does not import HsLogAdd from hotsync.dll: $host_functions"; exit 1 ;;
esac
case " $host_functions" in
  *" HsLogDetail "*) echo "FAIL: VornSync.dll imports HsLogDetail"; exit 1 ;;
esac
if ! i686-w64-mingw32-objdump -p "$out/bin/hotsync.dll" | grep -q "HsLogDetail"; then
  echo "FAIL: hotsync.dll does not export HsLogDetail"
  exit 1
fi
echo "ok: VornSync.dll takes from hotsync.dll: $host_functions"
for file in "$out/bin/hotsync.dll" "$out/bin/hotsync.exe" "$out/bin/win32_smoke.exe"; do
  [ -f "$file" ] || { echo "FAIL: no $file"; exit 1; }
  runtime=$(imports "$file" | tr ' ' '\n' | grep -E '^(LIBSTDC\+\+|LIBGCC|LIBWINPTHREAD)' |
    tr '\n' ' ')
  if [ -n "$runtime" ]; then
    echo "FAIL: $(basename "$file") needs MinGW runtime DLLs: $runtime"
    exit 1
  fi
  echo "ok: $(basename "$file") imports $(imports "$file")"
done

if ! win32_has_wine; then
  echo "not run: no Wine for 32-bit programs here, so the DLL was only built"
  exit 0
fi
# The shared prefix (CTest fixture win32.prefix), made here when the script runs alone.
bash "$source_dir/tests/scripts/win32_prepare.sh" prefix "$build_dir" "$source_dir" >/dev/null ||
  { echo "FAIL: no Wine prefix"; exit 1; }
work=$(mktemp -d "${TMPDIR:-/tmp}/vornsync-win32.XXXXXX") || exit 1
trap 'rm -rf "$work"' EXIT
cd "$(dirname "$dll")" || exit 1
if ! timeout 300 env WINEPREFIX="$prefix" WINEDEBUG=-all wine win32_smoke.exe VornSync.dll \
     >"$out.smoke.log" 2>&1; then
  cat "$out.smoke.log"
  echo "FAIL: the synchronization on Windows (under Wine) went wrong"
  exit 1
fi
grep -E "^(ok|FAILED):" "$out.smoke.log"
echo "ok: a synchronization through VornSync.dll under Wine:" \
  "$(tr -d '\r' <"$out.smoke.log" | grep -E '^[0-9]+ passed, [0-9]+ failed$')"

# The prefix is shared and kept between runs: no settings of the smoke test (or of an earlier
# run) are left for the runs of hotsync.exe below.
clear_settings() {
  timeout 120 env WINEPREFIX="$prefix" WINEDEBUG=-all wine reg delete \
    'HKCU\Software\Palm Computing' /f >/dev/null 2>&1
  return 0
}
clear_settings

# The example handheld and desktop folder synchronized by hotsync.exe under Wine and by the
# Linux build give the same handheld and the same desktop files.
linux="$build_dir/bin/hotsync"
[ -x "$linux" ] || { echo "FAIL: $linux is not built"; exit 1; }
winpath() { printf 'Z:%s' "$1" | tr '/' '\\'; }
for side in linux windows; do
  mkdir -p "$work/$side/desktop"
  cp -R "$source_dir/examples/desktop/." "$work/$side/desktop/"
done
"$linux" --home "$work/linux" image build "$source_dir/examples/handheld" \
  "$work/linux/handheld" >/dev/null &&
  "$linux" --home "$work/linux" sync >"$work/linux.log" 2>&1 ||
  { cat "$work/linux.log"; echo "FAIL: the Linux synchronization of the example failed"; exit 1; }
timeout 300 env WINEPREFIX="$prefix" WINEDEBUG=-all wine hotsync.exe --home "$(winpath "$work/windows")" \
  image build "$(winpath "$source_dir/examples/handheld")" "$(winpath "$work/windows/handheld")" \
  >"$work/windows.log" 2>&1 &&
  timeout 300 env WINEPREFIX="$prefix" WINEDEBUG=-all wine hotsync.exe \
    --home "$(winpath "$work/windows")" sync --conduit VornSync.dll >>"$work/windows.log" 2>&1 ||
  { cat "$work/windows.log"; echo "FAIL: hotsync.exe could not synchronize the example"; exit 1; }
"$linux" image dump --no-times "$work/linux/handheld" >"$work/linux.txt"
"$linux" image dump --no-times "$work/windows/handheld" >"$work/windows.txt"
if ! diff -u "$work/linux.txt" "$work/windows.txt"; then
  echo "FAIL: the Windows build left another handheld than the Linux build"
  exit 1
fi
if ! diff -r "$work/linux/desktop" "$work/windows/desktop"; then
  echo "FAIL: the Windows build left other desktop files than the Linux build"
  exit 1
fi
echo "ok: hotsync.exe under Wine and the Linux build synchronize the example alike"

# The Win32 fault switch of VornSync.dll, set through VORNSYNC_FAULTS as on POSIX: with every
# rename of the desktop failing (ERROR_ACCESS_DENIED, cause 5) no report file appears and every
# list file keeps its name; the next synchronization without the fault leaves the desktop as a
# run without it does.
clear_settings
mkdir -p "$work/faults/desktop"
cp -R "$source_dir/examples/desktop/." "$work/faults/desktop/"
fault_home=$(winpath "$work/faults")
timeout 300 env WINEPREFIX="$prefix" WINEDEBUG=-all wine hotsync.exe --home "$fault_home" \
  image build "$(winpath "$source_dir/examples/handheld")" "$(winpath "$work/faults/handheld")" \
  >"$work/faults.log" 2>&1 &&
  timeout 300 env WINEPREFIX="$prefix" WINEDEBUG=-all VORNSYNC_FAULTS=desktop:rename:1+:EACCES \
    wine hotsync.exe --home "$fault_home" sync --conduit VornSync.dll >>"$work/faults.log" 2>&1
kept=$(cd "$work/faults/desktop" && ls | tr '\n' ' ')
expected_kept="PrsLists.IIF TklLists.IIF VLists.TXT "
if [ "$kept" != "$expected_kept" ] ||
   ! tr -d '\r' <"$work/faults.log" | grep -q "^  Couldn't save report to .* because 5$" ||
   ! tr -d '\r' <"$work/faults.log" |
     grep -q "^  VornSync Error: Could not rename .*TklLists.IIF .*(5)\.$"; then
  tr -d '\r' <"$work/faults.log"
  echo "FAIL: with every desktop rename failing, the desktop holds: $kept"
  exit 1
fi
timeout 300 env WINEPREFIX="$prefix" WINEDEBUG=-all wine hotsync.exe --home "$fault_home" \
  sync --conduit VornSync.dll >>"$work/faults.log" 2>&1 ||
  { tr -d '\r' <"$work/faults.log"; echo "FAIL: the sync after the faults failed"; exit 1; }
if ! diff -r "$work/linux/desktop" "$work/faults/desktop"; then
  echo "FAIL: the synchronization after the faults left other desktop files than a clean run"
  exit 1
fi
echo "ok: VORNSYNC_FAULTS fails the desktop renames of VornSync.dll under Wine; the next sync heals"
