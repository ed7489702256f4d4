#!/usr/bin/env bash
# `make install` into a scratch prefix (the cmake --install that it runs): the installed
# program runs from there, finds its own conduit and libhotsync (not the build tree's), and
# synchronizes; the man page and the bash completion are installed, the completion loads in
# bash and completes commands and database names.
#
# Usage: bash install_test.sh BUILD_DIR SOURCE_DIR. Exits non-zero and says what failed.
set -u
build=${1:?usage: install_test.sh BUILD_DIR SOURCE_DIR}
source=${2:?usage: install_test.sh BUILD_DIR SOURCE_DIR}

work=$(mktemp -d "${TMPDIR:-/tmp}/hotsync_install_test.XXXXXX") || exit 1
trap 'rm -rf "$work"' EXIT
prefix="$work/prefix with space"
failures=0

fail() {
  echo "FAILED: $*"
  failures=$((failures + 1))
}

if ! cmake --install "$build" --prefix "$prefix" >"$work/install.log" 2>&1; then
  cat "$work/install.log"
  echo "FAILED: cmake --install $build --prefix $prefix"
  exit 1
fi

for file in bin/hotsync lib/libvornsync.so lib/libhotsync.so \
  share/bash-completion/completions/hotsync; do
  [ -f "$prefix/$file" ] || fail "$file is not installed"
done
hotsync="$prefix/bin/hotsync"

# The installed files lead to nothing in the build tree.
if command -v readelf >/dev/null 2>&1; then
  for file in bin/hotsync lib/libvornsync.so lib/libhotsync.so; do
    if readelf -d "$prefix/$file" 2>/dev/null | grep -F -q "$build"; then
      fail "$file still has a run path into $build"
    fi
  done
else
  echo "install_test: readelf is missing; the run paths are not checked"
fi

version=$(env -u LD_LIBRARY_PATH "$hotsync" --version 2>&1)
[ "$version" = "hotsync $(sed -n 's/^project(VornSync VERSION \([0-9.]*\).*/\1/p' \
  "$source/CMakeLists.txt")" ] || fail "hotsync --version printed: $version"

# A synchronization with the installed program in a new home: the registry it writes names
# the installed conduit, which it then loads.
home="$work/home"
if ! env -u LD_LIBRARY_PATH "$hotsync" --home "$home" image build "$source/examples/handheld" \
  "$home/handheld" >"$work/build.out" 2>&1; then
  fail "image build: $(cat "$work/build.out")"
fi
mkdir -p "$home/desktop" && cp "$source"/examples/desktop/* "$home/desktop/"
env -u LD_LIBRARY_PATH "$hotsync" --home "$home" sync >"$work/sync.out" 2>"$work/sync.err"
status=$?
[ "$status" -eq 0 ] || fail "sync exited with $status: $(cat "$work/sync.err")"
grep -q '^VornSync Conduit End$' "$work/sync.out" ||
  fail "sync did not end: $(cat "$work/sync.out")"
grep -F -q "\"Conduit\"=\"$prefix/lib/libvornsync.so\"" "$home/registry.reg" ||
  fail "the registry names another conduit: $(grep Conduit "$home/registry.reg")"

# The man page, when help2man made it.
man_page="$prefix/share/man/man1/hotsync.1"
if [ -f "$build/man/hotsync.1" ]; then
  if [ ! -f "$man_page" ]; then
    fail "share/man/man1/hotsync.1 is not installed"
  else
    grep -q '^\.TH HOTSYNC "1"' "$man_page" || fail "hotsync.1 has no .TH HOTSYNC \"1\" line"
    for command in sync install fetch backup restore; do
      grep -q "^\.SS $command\$" "$man_page" || fail "hotsync.1 has no section for $command"
    done
  fi
else
  echo "install_test: help2man is missing; no man page was made (install the package help2man)"
fi

# The completion, loaded as bash-completion loads it; COMP_WORDS as bash sets them.
completion="$prefix/share/bash-completion/completions/hotsync"
bash --norc --noprofile -c '
  PATH="$1/bin:$PATH"
  source "$2" || exit 1
  complete -p hotsync
  try() {
    COMP_WORDS=("$@")
    COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
    COMPREPLY=()
    _hotsync
    echo "${COMPREPLY[*]}"
  }
  try hotsync re
  try hotsync --home "$3" fetch TiklaProE
  try hotsync --home "$3" show Tikla
  try hotsync --home "$3" install --rep
  try hotsync sync --type s
' completion-check "$prefix" "$completion" "$home" >"$work/completion.out" \
  2>"$work/completion.err" ||
  fail "the completion does not load: $(cat "$work/completion.err")"
expected="complete -o filenames -F _hotsync hotsync
restore
TiklaProEmployees
TiklaProEmployees TiklaProItems TiklaProProjects TiklaProTasks
--replace
slow"
if [ "$(cat "$work/completion.out")" != "$expected" ]; then
  fail "completion gave:"
  diff <(echo "$expected") "$work/completion.out"
fi
[ -s "$work/completion.err" ] && fail "the completion wrote errors: $(cat "$work/completion.err")"

if [ "$failures" -gt 0 ]; then
  echo "install_test: $failures checks failed"
  exit 1
fi
echo "install_test: the program, its conduit, the man page and the completion work from the" \
  "scratch prefix"
