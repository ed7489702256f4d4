#!/usr/bin/env bash
# The same sources build as 32-bit Windows DLLs: cross-compiles the conduit and libhotsync with
# MinGW-w64 and checks that VornSync.dll exports exactly the six entry points by their plain
# names. Skipped (exit 77) when the cross compiler is not installed.
set -u
build_dir=$1
source_dir=$2
if ! command -v i686-w64-mingw32-g++ >/dev/null 2>&1; then
  echo "skipped: i686-w64-mingw32-g++ is not installed (package g++-mingw-w64-i686)"
  exit 77
fi
out="$build_dir/win32"
cmake -S "$source_dir" -B "$out" -DCMAKE_TOOLCHAIN_FILE="$source_dir/cmake/mingw-i686.cmake" \
  -DVORNSYNC_TESTS=OFF -DVORNSYNC_BENCHMARKS=OFF >"$out.configure.log" 2>&1 ||
  { cat "$out.configure.log"; echo "FAIL: the Windows build could not be configured"; exit 1; }
cmake --build "$out" -j "$(nproc 2>/dev/null || echo 2)" --target vornsync hotsync_host \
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
