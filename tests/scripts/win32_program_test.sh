#!/usr/bin/env bash
# hotsync.exe on Windows (under 32-bit Wine) keeps its settings in the current user's registry:
# cross-builds hotsync.exe, VornSync.dll and hotsync.dll with MinGW-w64 and, in a fresh Wine
# prefix, checks that
#   - configure registers the conduit in HKCU\Software\Palm Computing\Pilot Desktop\Application0
#     (Name, Conduit, Creator) and leaves no registry file in the home;
#   - sync finds the conduit there, shows Windows paths, and gives the same log, handheld image
#     (list, show, image dump) and desktop files as the Linux build over the example;
#   - the default home is %APPDATA%\VornSync;
#   - sync --registry FILE imports the file into the registry first (here an OutputPath), and
#     the conduit then writes its reports there; a file that cannot be parsed changes nothing;
#     an import removes keys ([-key]) and values ("name"=-) and keeps the file's spelling.
# Skipped (exit 77) when the cross compiler or Wine for 32-bit programs is missing.
set -u
build_dir=$(cd "$1" && pwd)
source_dir=$(cd "$2" && pwd)
if ! command -v i686-w64-mingw32-g++ >/dev/null 2>&1; then
  echo "skipped: i686-w64-mingw32-g++ is not installed (package g++-mingw-w64-i686)"
  exit 77
fi
. "$(dirname "$0")/win32_common.sh"
win32_need_wine
linux="$build_dir/bin/hotsync"
[ -x "$linux" ] || { echo "FAIL: $linux is not built"; exit 1; }

out="$build_dir/win32-program"
cmake -S "$source_dir" -B "$out" -DCMAKE_TOOLCHAIN_FILE="$source_dir/cmake/mingw-i686-posix.cmake" \
  -DVORNSYNC_TESTS=OFF -DVORNSYNC_BENCHMARKS=OFF >"$out.configure.log" 2>&1 ||
  { tail -n 40 "$out.configure.log"; echo "FAIL: the Windows build could not be configured"
    exit 1; }
cmake --build "$out" -j 4 --target vornsync hotsync_host hotsync_program >"$out.build.log" 2>&1 ||
  { tail -n 40 "$out.build.log"; echo "FAIL: the Windows build failed"; exit 1; }
bin="$out/bin"
for file in hotsync.exe VornSync.dll hotsync.dll; do
  [ -f "$bin/$file" ] || { echo "FAIL: no $file in $bin"; exit 1; }
done

work=$(mktemp -d "${TMPDIR:-/tmp}/vornsync-wine-program.XXXXXX") || exit 1
prefix="$work/prefix"
# The Wine server of this prefix is stopped before the prefix goes.
trap 'WINEPREFIX="$prefix" wineserver -k >/dev/null 2>&1; rm -rf "$work"' EXIT
export WINEPREFIX="$prefix" WINEARCH=win32 WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
unset VORNSYNC_HOME VORNSYNC_REGISTRY COLUMNS

failures=0
fail() {
  echo "FAIL: $*"
  failures=$((failures + 1))
}
# The path as the Windows programs see it: Wine's drive Z: is the root.
winpath() { printf 'Z:%s' "$1" | tr '/' '\\'; }
# Runs hotsync.exe from its folder, beside the DLLs; its output (stderr first) without carriage
# returns, and its exit status.
hotsync_exe() {
  local status
  (cd "$bin" && timeout 300 wine hotsync.exe "$@") >"$work/exe.out" 2>"$work/exe.err"
  status=$?
  tr -d '\r' <"$work/exe.err" >&2
  tr -d '\r' <"$work/exe.out"
  return "$status"
}
# The Wine registry's values under a key, as "name type data" lines.
reg_values() {
  timeout 120 wine reg query "$1" 2>/dev/null | tr -d '\r' |
    awk 'NF >= 2 && $2 ~ /^REG_/ { name = $1; type = $2; $1 = ""; $2 = "";
                                  sub(/^ +/, ""); print name " " type " " $0 }'
}
# Output of one side with the home's path (also as JSON writes it, each '\' doubled) made HOME
# and, on its lines, '/' for '\' (for '\\' in JSON).
normalize() {
  # Through the environment: awk -v would take the backslashes of a Windows path as escapes.
  HOME_PATH="$1" HOME_JSON="${1//\\/\\\\}" awk '{
    for (form = 1; form <= 2; ++form) {
      home = ENVIRON[form == 1 ? "HOME_JSON" : "HOME_PATH"]
      i = index($0, home)
      if (i == 0) continue
      $0 = substr($0, 1, i - 1) "HOME" substr($0, i + length(home))
      if (form == 1) {
        gsub(/\\\\/, "/")
      } else {
        gsub(/\\/, "/")
      }
    }
    print
  }'
}

timeout 300 wineboot --init >"$work/wineboot.log" 2>&1 ||
  { cat "$work/wineboot.log"; echo "FAIL: the Wine prefix could not be made"; exit 1; }

linux_home="$work/linux"
win_home="$work/windows"
win_home_w=$(winpath "$win_home")
for home in "$linux_home" "$win_home"; do
  mkdir -p "$home/desktop"
  cp -R "$source_dir/examples/desktop/." "$home/desktop/"
done
"$linux" --home "$linux_home" image build "$source_dir/examples/handheld" "$linux_home/handheld" \
  >/dev/null && "$linux" --home "$linux_home" configure --choice 0 --default >/dev/null &&
  "$linux" --home "$linux_home" sync >"$work/linux.log" 2>"$work/linux.err" ||
  { cat "$work/linux.err"; echo "FAIL: the Linux synchronization of the example failed"; exit 1; }

# --- configure registers the conduit in the registry ----------------------------------------
hotsync_exe --home "$win_home_w" image build "$(winpath "$source_dir/examples/handheld")" \
  "$win_home_w\\handheld" >"$work/windows.build" 2>&1 ||
  { cat "$work/windows.build"; echo "FAIL: hotsync.exe image build failed"; exit 1; }
hotsync_exe --home "$win_home_w" configure --choice 0 --default >"$work/configure.out" 2>&1 ||
  { cat "$work/configure.out"; echo "FAIL: hotsync.exe configure failed"; exit 1; }
key='HKCU\Software\Palm Computing\Pilot Desktop\Application0'
# reg lists the values in an order of its own.
expected_values=$(printf '%s\n' "Name REG_SZ VornSync" \
  "Conduit REG_SZ $(winpath "$bin")\\VornSync.dll" "Creator REG_SZ Vldg" | sort)
values=$(reg_values "$key" | sort)
if [ "$values" = "$expected_values" ]; then
  echo "ok: configure registered the conduit in $key"
else
  fail "the registry key $key holds"
  printf '%s\n' "$values" "  expected:" "$expected_values"
fi
[ ! -e "$win_home/registry.reg" ] || fail "hotsync.exe wrote a registry file into its home"

# --- sync finds the conduit in the registry and synchronizes as the Linux build does ---------
hotsync_exe --home "$win_home_w" sync >"$work/windows.log" 2>"$work/windows.err" ||
  { cat "$work/windows.log" "$work/windows.err"; echo "FAIL: hotsync.exe sync failed"; exit 1; }
tr -d '\r' <"$work/windows.err" >"$work/windows.err.txt"
[ -z "$(reg_values 'HKCU\Software\Palm Computing\Pilot Desktop\Application1')" ] ||
  fail "sync registered the conduit a second time"
for line in "hotsync: handheld image: $win_home_w\\handheld" \
            "hotsync: desktop folder: $win_home_w\\desktop"; do
  grep -qxF "$line" "$work/windows.err.txt" || fail "hotsync.exe sync did not show \"$line\""
done
if grep -q "Z:.*/" "$work/windows.err.txt" "$work/windows.log"; then
  fail "hotsync.exe shows paths with '/':"
  grep "Z:.*/" "$work/windows.err.txt" "$work/windows.log"
fi
if diff -u <(normalize "$linux_home" <"$work/linux.log") \
           <(normalize "$win_home_w" <"$work/windows.log") >"$work/log.diff"; then
  echo "ok: the log of hotsync.exe sync is the Linux build's (with Windows paths)"
else
  fail "the log of hotsync.exe sync differs from the Linux build's:"
  cat "$work/log.diff"
fi
if ! diff -u <(normalize "$linux_home" <"$work/linux.err") \
             <(normalize "$win_home_w" <"$work/windows.err.txt") >"$work/err.diff"; then
  fail "what hotsync.exe sync says on stderr differs from the Linux build:"
  cat "$work/err.diff"
fi

# --- list, show and image dump read the image as the Linux build does ------------------------
# Times differ between the two synchronizations; everything else is the same.
without_times() { grep -vE '^(Created|Modified|Backed up): |"(created|modified|backedUp)": '; }
compare() {  # what, then the arguments after the home of each side
  local what="$1"
  shift
  "$linux" --home "$linux_home" "$@" 2>&1 | normalize "$linux_home" | without_times >"$work/l.txt"
  hotsync_exe --home "$win_home_w" "$@" 2>&1 | normalize "$win_home_w" | without_times \
    >"$work/w.txt"
  if [ ! -s "$work/l.txt" ]; then
    fail "the Linux build's $what shows nothing"
  elif ! diff -u "$work/l.txt" "$work/w.txt" >"$work/compare.diff"; then
    fail "hotsync.exe $what differs from the Linux build's:"
    cat "$work/compare.diff"
  fi
}
compare "list" list
compare "list --json" list --json
databases=$("$linux" --home "$linux_home" list | awk 'NR > 1 { print $1 }')
[ -n "$databases" ] || fail "no databases listed by the Linux build"
shown=0
for database in $databases; do
  before=$failures
  compare "show $database" show "$database"
  compare "show $database --raw" show "$database" --raw
  [ "$failures" -ne "$before" ] || shown=$((shown + 1))
done
grep -qxF "File: $win_home_w\\handheld\\TiklaProProjects.pdb" \
  <(hotsync_exe --home "$win_home_w" show TiklaProProjects) ||
  fail "hotsync.exe show does not name the database file by its Windows path"
"$linux" image dump --no-times "$linux_home/handheld" | normalize "$linux_home" >"$work/linux.dump"
hotsync_exe image dump --no-times "$win_home_w\\handheld" | normalize "$win_home_w" \
  >"$work/windows.dump"
if [ -s "$work/linux.dump" ] && diff -u "$work/linux.dump" "$work/windows.dump"; then
  echo "ok: list, show of $shown databases and image dump agree with the Linux build"
else
  fail "hotsync.exe image dump differs from the Linux build's"
fi
if diff -r "$linux_home/desktop" "$win_home/desktop"; then
  echo "ok: hotsync.exe left the same desktop files as the Linux build"
else
  fail "hotsync.exe left other desktop files than the Linux build"
fi

# --- the default home ------------------------------------------------------------------------
appdata=$( (cd "$bin" && timeout 120 wine cmd /c echo %APPDATA%) | tr -d '\r')
hotsync_exe list >"$work/default.out" 2>&1
expected="hotsync: there is no handheld image at $appdata\\VornSync\\handheld (no such directory)"
if [ -n "$appdata" ] && grep -qxF "$expected" "$work/default.out"; then
  echo "ok: the default home is %APPDATA%\\VornSync ($appdata\\VornSync)"
else
  fail "without --home, hotsync.exe list said"
  cat "$work/default.out"
  echo "  expected: $expected"
fi

# --- sync --registry FILE imports the file first ---------------------------------------------
import_home="$work/import"
import_home_w=$(winpath "$import_home")
reports="$work/reports"
reports_w=$(winpath "$reports")
mkdir -p "$import_home/desktop" "$reports"
cp -R "$source_dir/examples/desktop/." "$import_home/desktop/"
palm_key='HKEY_CURRENT_USER\Software\Palm Computing\Pilot Desktop\Application0'
# Registry files with CR LF lines, as regedit writes them; in a text '\' is written '\\'.
reg_file() { sed 's/$/\r/' >"$1"; }
reg_file "$work/settings.reg" <<END
REGEDIT4

[$palm_key]
"OutputPath"="${reports_w//\\/\\\\}\\\\"
END
reg_file "$work/bad.reg" <<END
REGEDIT4

[$palm_key]
"InputPath"="C:\\\\x"
"ReplaceLists"=dword:1x
END
hotsync_exe --home "$import_home_w" image build "$(winpath "$source_dir/examples/handheld")" \
  "$import_home_w\\handheld" >/dev/null 2>&1
hotsync_exe --home "$import_home_w" sync --registry "$(winpath "$work/bad.reg")" \
  >"$work/bad.out" 2>&1
status=$?
refusal="the registry file $(winpath "$work/bad.reg") cannot be parsed: line 5: a bad dword value"
if [ "$status" -eq 3 ] && grep -qF "$refusal" "$work/bad.out" &&
   [ -z "$(reg_values "$key" | grep '^InputPath ')" ]; then
  echo "ok: a registry file that cannot be parsed is refused (status 3) and imports nothing"
else
  fail "sync --registry with a malformed file gave status $status and imported:" \
    "$(reg_values "$key")"
  cat "$work/bad.out"
fi
hotsync_exe --home "$import_home_w" sync --registry "$(winpath "$work/settings.reg")" \
  >"$work/import.log" 2>&1 || { cat "$work/import.log"; fail "sync --registry FILE failed"; }
if reg_values "$key" | grep -qxF "OutputPath REG_SZ $reports_w\\"; then
  echo "ok: sync --registry imported OutputPath into $key"
else
  fail "OutputPath is not in the registry after sync --registry: $(reg_values "$key")"
fi
if ! grep -qF "Saved 3 reports to \"$reports_w\\\"." "$work/import.log"; then
  fail "the conduit did not save its reports to the imported OutputPath:"
  grep -F "Saved" "$work/import.log"
fi
# The reports are those of the Linux build's synchronization; the desktop keeps the backups.
report_names=$(cd "$linux_home/desktop" && ls | grep -v '\.bak$')
same_reports() {
  local name
  [ -n "$report_names" ] && [ "$(cd "$reports" && ls)" = "$report_names" ] || return 1
  while IFS= read -r name; do
    cmp -s "$reports/$name" "$linux_home/desktop/$name" || return 1
  done <<<"$report_names"
  [ -z "$(cd "$import_home/desktop" && ls | grep -v '\.bak$')" ]
}
if same_reports; then
  echo "ok: the conduit wrote into the imported OutputPath the reports of the Linux build"
else
  fail "the reports folder holds: $(cd "$reports" && ls | tr '\n' ' ')" \
    "(expected: $(echo $report_names))"
fi

# --- an import removes keys and values, and keeps the file's spelling -------------------------
# info imports a --registry file as sync does, and synchronizes nothing.
check='HKCU\Software\VornSync Check'
reg_file "$work/tree1.reg" <<'END'
REGEDIT4

[HKEY_CURRENT_USER\Software\VornSync Check\Kept]
"MixedCase"="1"
"Gone"="2"
[HKEY_CURRENT_USER\Software\VornSync Check\Removed\Deeper]
"X"=dword:00000007
END
reg_file "$work/tree2.reg" <<'END'
REGEDIT4

[-HKEY_CURRENT_USER\Software\VornSync Check\Removed]
[HKCU\Software\VornSync Check\Kept]
"GONE"=-
"Number"=dword:0000002a
"Blob"=hex:01,02,ff
END
for file in tree1 tree2; do
  hotsync_exe --home "$win_home_w" info --registry "$(winpath "$work/$file.reg")" \
    >"$work/$file.out" 2>&1 || { cat "$work/$file.out"; fail "info --registry $file.reg failed"; }
  deeper=$(reg_values "$check\Removed\Deeper")
  if [ "$file" = tree1 ] && [ "$deeper" != "X REG_DWORD 0x7" ]; then
    fail "the first import left under Removed\Deeper: $deeper"
  fi
done
kept=$(reg_values "$check\Kept" | sort | tr '\n' ';')
removed=$(timeout 120 wine reg query "$check\Removed" >/dev/null 2>&1 && echo present)
if [ "$kept" = "Blob REG_BINARY 0102FF;MixedCase REG_SZ 1;Number REG_DWORD 0x2a;" ] &&
   [ -z "$removed" ]; then
  echo "ok: an import removes keys with their subkeys and values, and keeps the file's spelling"
else
  fail "after the imports, Kept holds \"$kept\" and Removed is ${removed:-gone}"
fi

if [ "$failures" -ne 0 ]; then
  echo "FAIL: $failures checks of hotsync.exe under Wine failed"
  exit 1
fi
echo "ok: hotsync.exe under Wine keeps its settings in the registry and synchronizes as the" \
  "Linux build"
