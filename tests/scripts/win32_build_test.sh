#!/usr/bin/env bash
# The same sources build as 32-bit Windows DLLs: cross-compiles the conduit and libhotsync with
# MinGW-w64 and checks that VornSync.dll exports exactly the six entry points by their plain
# names. Where Wine runs 32-bit programs, it then runs tests/win32/win32_smoke.cc: a host that
# loads VornSync.dll and synchronizes over a real desktop folder and registry, through the Win32
# platform layer. Skipped (exit 77) when the cross compiler is not installed.
set -u
build_dir=$(cd "$1" && pwd)
source_dir=$(cd "$2" && pwd)
if ! command -v i686-w64-mingw32-g++ >/dev/null 2>&1; then
  echo "skipped: i686-w64-mingw32-g++ is not installed (package g++-mingw-w64-i686)"
  exit 77
fi
out="$build_dir/win32"
cmake -S "$source_dir" -B "$out" -DCMAKE_TOOLCHAIN_FILE="$source_dir/cmake/mingw-i686.cmake" \
  -DVORNSYNC_TESTS=OFF -DVORNSYNC_BENCHMARKS=OFF >"$out.configure.log" 2>&1 ||
  { cat "$out.configure.log"; echo "FAIL: the Windows build could not be configured"; exit 1; }
cmake --build "$out" -j "$(nproc 2>/dev/null || echo 2)" --target vornsync hotsync_host win32_smoke hotsync_program \
  >"$out.build.log" 2>&1 ||
  { tail -n 40 "$out.build.log"; echo "FAIL: the Windows build failed"; exit 1; }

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

if ! command -v wine >/dev/null 2>&1 || [ ! -d /usr/lib/i386-linux-gnu/wine/i386-windows ]; then
  echo "not run: no Wine for 32-bit programs (packages wine, wine32:i386), so the DLL was only built"
  exit 0
fi
prefix=$(mktemp -d "${TMPDIR:-/tmp}/vornsync-wine.XXXXXX") || exit 1
# The Wine server of this prefix is stopped before the prefix goes.
trap 'WINEPREFIX="$prefix" wineserver -k >/dev/null 2>&1; rm -rf "$prefix"' EXIT
cd "$(dirname "$dll")" || exit 1
if ! WINEPREFIX="$prefix" WINEDEBUG=-all timeout 300 wine win32_smoke.exe VornSync.dll \
     >"$out.smoke.log" 2>&1; then
  cat "$out.smoke.log"
  echo "FAIL: the synchronization on Windows (under Wine) went wrong"
  exit 1
fi
grep -E "^(ok|FAILED):" "$out.smoke.log"
echo "ok: a synchronization through VornSync.dll under Wine:" \
  "$(tr -d '\r' <"$out.smoke.log" | grep -E '^[0-9]+ passed, [0-9]+ failed$')"

# The example handheld and desktop folder synchronized by hotsync.exe under Wine and by the
# Linux build give the same handheld and the same desktop files.
linux="$build_dir/bin/hotsync"
[ -x "$linux" ] || { echo "FAIL: $linux is not built"; exit 1; }
winpath() { printf 'Z:%s' "$1" | tr '/' '\\'; }
for side in linux windows; do
  mkdir -p "$prefix/$side/desktop"
  cp -R "$source_dir/examples/desktop/." "$prefix/$side/desktop/"
done
"$linux" --home "$prefix/linux" image build "$source_dir/examples/handheld" \
  "$prefix/linux/handheld" >/dev/null &&
  "$linux" --home "$prefix/linux" sync >"$prefix/linux.log" 2>&1 ||
  { cat "$prefix/linux.log"; echo "FAIL: the Linux synchronization of the example failed"; exit 1; }
WINEPREFIX="$prefix" WINEDEBUG=-all timeout 300 wine hotsync.exe --home "$(winpath "$prefix/windows")" \
  image build "$(winpath "$source_dir/examples/handheld")" "$(winpath "$prefix/windows/handheld")" \
  >"$prefix/windows.log" 2>&1 &&
  WINEPREFIX="$prefix" WINEDEBUG=-all timeout 300 wine hotsync.exe \
    --home "$(winpath "$prefix/windows")" sync --conduit VornSync.dll >>"$prefix/windows.log" 2>&1 ||
  { cat "$prefix/windows.log"; echo "FAIL: hotsync.exe could not synchronize the example"; exit 1; }
"$linux" image dump --no-times "$prefix/linux/handheld" >"$prefix/linux.txt"
"$linux" image dump --no-times "$prefix/windows/handheld" >"$prefix/windows.txt"
if ! diff -u "$prefix/linux.txt" "$prefix/windows.txt"; then
  echo "FAIL: the Windows build left another handheld than the Linux build"
  exit 1
fi
if ! diff -r "$prefix/linux/desktop" "$prefix/windows/desktop"; then
  echo "FAIL: the Windows build left other desktop files than the Linux build"
  exit 1
fi
echo "ok: hotsync.exe under Wine and the Linux build synchronize the example alike"
