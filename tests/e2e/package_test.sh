#!/usr/bin/env bash
# The Debian package that `make package` builds (cpack with the build tree's CPackConfig.cmake):
# it holds the program, the conduit, libhotsync, the man page, the completions, the user guide
# and the udev rule under /usr; unpacked into a scratch root (dpkg-deb -x), its program
# synchronizes the example with its own conduit, also when the registry names a conduit that is
# gone (it says so once).
#
# Usage: bash package_test.sh BUILD_DIR SOURCE_DIR. Exits 77 without dpkg-deb; non-zero and
# says what failed otherwise.
set -u
build=${1:?usage: package_test.sh BUILD_DIR SOURCE_DIR}
source=${2:?usage: package_test.sh BUILD_DIR SOURCE_DIR}

if ! command -v dpkg-deb >/dev/null 2>&1; then
  echo "package_test: dpkg-deb is missing (package dpkg); the package is not checked"
  exit 77
fi
work=$(mktemp -d "${TMPDIR:-/tmp}/hotsync_package_test.XXXXXX") || exit 1
trap 'rm -rf "$work"' EXIT
failures=0
fail() {
  echo "FAILED: $*"
  failures=$((failures + 1))
}

if ! cpack --config "$build/CPackConfig.cmake" -B "$work/out" >"$work/cpack.log" 2>&1; then
  cat "$work/cpack.log"
  echo "FAILED: cpack --config $build/CPackConfig.cmake"
  exit 1
fi
version=$(sed -n 's/^project(VornSync VERSION \([0-9.]*\).*/\1/p' "$source/CMakeLists.txt")
packages=("$work"/out/vornsync_"$version"_*.deb)
if [ ! -f "${packages[0]}" ]; then
  ls -l "$work/out"
  echo "FAILED: no vornsync_${version}_*.deb was made"
  exit 1
fi
package=${packages[0]}

[ "$(dpkg-deb -f "$package" Package)" = vornsync ] || fail "the package is not named vornsync"
[ "$(dpkg-deb -f "$package" Version)" = "$version" ] || fail "the package's version is not $version"

root="$work/root"
dpkg-deb -x "$package" "$root" || { echo "FAILED: dpkg-deb -x $package"; exit 1; }
expected="usr/bin/hotsync usr/lib/libvornsync.so usr/lib/libhotsync.so
  usr/share/bash-completion/completions/hotsync usr/share/zsh/vendor-completions/_hotsync
  usr/share/fish/vendor_completions.d/hotsync.fish usr/share/doc/vornsync/user-guide.md
  usr/lib/udev/rules.d/60-vornsync-handheld.rules"
[ -f "$build/man/hotsync.1" ] && expected="$expected usr/share/man/man1/hotsync.1"
for file in $expected; do
  [ -f "$root/$file" ] || fail "the package holds no $file"
done
cmp -s "$root/usr/share/doc/vornsync/user-guide.md" "$source/docs/user-guide.md" ||
  fail "the packaged user guide is not docs/user-guide.md"
if command -v readelf >/dev/null 2>&1; then
  for file in usr/bin/hotsync usr/lib/libvornsync.so usr/lib/libhotsync.so; do
    readelf -d "$root/$file" 2>/dev/null | grep -F -q "$build" &&
      fail "$file has a run path into $build"
  done
fi

# The packaged program on the example, in a home whose registry a build tree that is gone
# wrote: it synchronizes with the packaged conduit and says so once.
hotsync="$root/usr/bin/hotsync"
home="$work/home"
mkdir -p "$home/desktop" && cp "$source"/examples/desktop/* "$home/desktop/"
printf '%s\n' 'REGEDIT4' '' \
  '[HKEY_CURRENT_USER\Software\Palm Computing\Pilot Desktop\Application0]' \
  '"Name"="VornSync"' "\"Conduit\"=\"$work/gone/lib/libvornsync.so\"" '"Creator"="Vldg"' \
  >"$home/registry.reg"
env -u LD_LIBRARY_PATH "$hotsync" image build "$source/examples/handheld" "$home/handheld" \
  >"$work/build.out" 2>&1 || fail "image build: $(cat "$work/build.out")"
env -u LD_LIBRARY_PATH "$hotsync" --home "$home" sync >"$work/sync.out" 2>"$work/sync.err"
status=$?
[ "$status" -eq 0 ] || fail "the packaged sync exited with $status: $(cat "$work/sync.err")"
grep -q '^VornSync Conduit End$' "$work/sync.out" ||
  fail "the packaged sync did not end: $(cat "$work/sync.out")"
note="hotsync: the registered conduit $work/gone/lib/libvornsync.so is missing; using the"
note="$note installed conduit $root/usr/lib/libvornsync.so"
[ "$(grep -c -F "$note" "$work/sync.err")" -eq 1 ] ||
  fail "the fallback to the packaged conduit was not said once: $(cat "$work/sync.err")"
env -u LD_LIBRARY_PATH "$hotsync" --home "$home" show TiklaProProjects >"$work/show.out" 2>&1 ||
  fail "show: $(cat "$work/show.out")"
[ "$(grep -c . "$work/show.out")" -gt 2 ] || fail "show printed no projects: $(cat "$work/show.out")"
env -u LD_LIBRARY_PATH "$hotsync" --home "$home" info >"$work/info.out" 2>&1 ||
  fail "info: $(cat "$work/info.out")"
grep -F -q "Conduit library: $root/usr/lib/libvornsync.so" "$work/info.out" ||
  fail "info loaded another conduit: $(cat "$work/info.out")"

if [ "$failures" -gt 0 ]; then
  echo "package_test: $failures checks failed"
  exit 1
fi
echo "package_test: $(basename "$package") holds the program, its conduit, the man page," \
  "the completions, the guide and the udev rule; the packaged program synchronizes the example"
