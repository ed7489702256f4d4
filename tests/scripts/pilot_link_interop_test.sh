#!/usr/bin/env bash
# An independent desktop against the played handheld: pilot-link's pilot-xfer (built from the
# test peers beside the repository, never part of the product) lists, backs up, fetches and
# installs record and resource databases over Network HotSync while `hotsync handheld serve`
# plays a handheld from an image.
#
# pilot-xfer listens on the fixed NetSync port, so each exchange runs in a network namespace
# of its own, whose only interface is its loopback: the port is always free there and nothing
# is reachable from outside. Skipped (exit 77) with the reason when the peers, their build tools
# or network namespaces are not available.
set -u
build_dir=$(cd "$1" && pwd)
source_dir=$(cd "$2" && pwd)
hotsync="$build_dir/bin/hotsync"
tool="$source_dir/tests/scripts/palm_pdb_tool.pl"

perl -MPalm::PDB -e 1 2>/dev/null || { echo "skipped: Palm::PDB is not installed"; exit 77; }
unshare -n true 2>/dev/null ||
  { echo "skipped: network namespaces are not available here (unshare -n)"; exit 77; }
command -v ip >/dev/null || { echo "skipped: ip (iproute2) is not installed"; exit 77; }

# shellcheck source=tests/scripts/pilot_link_peer.sh
source "$source_dir/tests/scripts/pilot_link_peer.sh"
pilot_link_xfer "$build_dir" "$source_dir"

work=$(mktemp -d "${TMPDIR:-/tmp}/vornsync-interop.XXXXXX") || exit 1
trap 'rm -rf "$work"' EXIT
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
# The database name in a file's header (its first 32 bytes, up to the terminator).
db_name() { perl -e 'open my $f, "<", $ARGV[0] or die; read $f, my $n, 32; $n =~ s/\0.*//s; print $n' "$1"; }

# exchange NAME PILOT-XFER-ARGS...: pilot-xfer with those arguments against the played handheld
# of $work/image, both in one fresh namespace; their output in $work/NAME.xfer and NAME.serve.
exchange() {
  local name=$1; shift
  timeout 120 unshare -n bash -c '
    ip link set lo up || exit 1
    xfer=$1 hotsync=$2 image=$3 out=$4; shift 4
    "$xfer" -p net:127.0.0.1 "$@" >"$out.xfer" 2>&1 &
    pid=$!
    # pilot-xfer is ready once its socket listens on the port.
    for _ in $(seq 1 200); do
      ss -ltn 2>/dev/null | grep -q ":14238 " && break
      sleep 0.05
    done
    "$hotsync" handheld serve "$image" --connect 127.0.0.1 --timeout 20 >"$out.serve" 2>&1
    served=$?
    wait $pid
    xfered=$?
    [ $served = 0 ] && [ $xfered = 0 ]
  ' exchange "$xfer" "$hotsync" "$work/image" "$work/$name" "$@"
}

# The example handheld, with dates on every database (a backup carries them over the protocol).
mkdir -p "$work/description"
for f in "$source_dir/examples/handheld"/*.txt; do
  sed 's/^database .*/&\n  created 2026-03-14T09:26:53\n  modified 2026-11-02T17:45:10\n  backed-up 2026-10-01T08:00:00/' \
    "$f" >"$work/description/$(basename "$f")"
done
"$hotsync" --home "$work/home" image build "$work/description" "$work/image" \
  >"$work/build.log" 2>&1 || { cat "$work/build.log"; echo "FAIL: the example image"; exit 1; }
# And an application: a resource database, which the backup and the fetch read over the
# resource functions.
cat >"$work/app.txt" <<'EOF'
name InteropApp
attributes 0x0009
version 3
creationDate 3600000000
modificationDate 3600000100
backupDate 3600000200
modificationNumber 4
type 0x6170706c
creator 0x496e7441
uniqueIdSeed 0x00000000
appInfo -
sortInfo -
resource 0x636f6465 0 0123456789abcdef
resource 0x636f6465 1 48656c6c6f2c20776f726c6400
resource 0x74766572 1000 312e3000
EOF
perl "$tool" write "$work/app.txt" "$work/image/InteropApp.prc" || fail "writing the application"

# 1. The list names every database of the image.
if exchange list -l; then
  for f in "$work/image"/*.pdb "$work/image"/*.prc; do
    [ -f "$f" ] || continue
    name=$(db_name "$f")
    grep -qF "$name" "$work/list.xfer" || fail "pilot-xfer -l does not list $name"
  done
  echo "ok: pilot-xfer -l listed the played handheld's databases"
else
  cat "$work/list.xfer" "$work/list.serve"; fail "pilot-xfer -l against the played handheld"
fi

# 2. A backup of every database holds what the image holds, as Palm::PDB reads both.
mkdir -p "$work/backup"
if exchange backup -b "$work/backup"; then
  compared=0
  for ours in "$work/image"/*.pdb "$work/image"/*.prc; do
    [ -f "$ours" ] || continue
    name=$(db_name "$ours")
    theirs=
    for f in "$work/backup"/*; do
      [ -f "$f" ] && [ "$(db_name "$f")" = "$name" ] && { theirs=$f; break; }
    done
    if [ -z "$theirs" ]; then fail "the backup has no file for $name"; continue; fi
    # The backup date is the one field a backup is meant to set, and a backup leaves out the
    # records deleted on the handheld (attribute 0x80) that are not kept as archived (0x08).
    perl "$tool" dump "$ours" | grep -v '^backupDate ' |
      perl -ne 'if (/^record \S+ 0x([0-9a-f]{2}) /) { my $a = hex $1; next if ($a & 0x80) && !($a & 0x08); } print' \
      >"$work/ours.txt"
    perl "$tool" dump "$theirs" | grep -v '^backupDate ' >"$work/theirs.txt"
    if diff -u "$work/ours.txt" "$work/theirs.txt" >"$work/diff.txt"; then
      compared=$((compared + 1))
      # Where nothing was left out, the backup is the image's file byte for byte but for the
      # backup date (header bytes 64-67).
      if [ "$(perl "$tool" dump "$ours" | grep -v '^backupDate ' | cmp -s - "$work/ours.txt"; echo $?)" = 0 ]; then
        cmp -s <(head -c 64 "$ours"; tail -c +69 "$ours") <(head -c 64 "$theirs"; tail -c +69 "$theirs") ||
          fail "the backup of $name holds the same content in other bytes than the image's file"
      fi
    else
      cat "$work/diff.txt"; fail "the backup of $name differs from the image"
    fi
  done
  [ $compared -gt 0 ] && echo "ok: $compared databases backed up by pilot-xfer read as the image holds them"
else
  cat "$work/backup.xfer" "$work/backup.serve"; fail "pilot-xfer -b against the played handheld"
fi

# 3. A database installed by pilot-xfer is in the image afterwards, as it was written.
cat >"$work/install.txt" <<'EOF'
name InteropMemo
attributes 0x0008
version 1
creationDate 3600000000
modificationDate 3600000000
backupDate 0
modificationNumber 1
type 0x44415441
creator 0x6d656d6f
uniqueIdSeed 0x00000000
appInfo -
sortInfo -
record 0x000001 0x00 0 48656c6c6f00
record 0x000002 0x00 1 576f726c6400
EOF
perl "$tool" write "$work/install.txt" "$work/InteropMemo.pdb" || fail "writing the file to install"
if exchange install -i "$work/InteropMemo.pdb"; then
  found=
  for f in "$work/image"/*.pdb; do
    [ "$(db_name "$f")" = InteropMemo ] && found=$f
  done
  if [ -z "$found" ]; then
    fail "the installed database is not in the image"
  else
    perl "$tool" dump "$found" | grep -E '^(name|type|creator|record) ' >"$work/installed.txt"
    grep -E '^(name|type|creator|record) ' "$work/install.txt" >"$work/expected.txt"
    diff -u "$work/expected.txt" "$work/installed.txt" || fail "the installed database's records differ"
    echo "ok: pilot-xfer -i installed a database into the image"
  fi
else
  cat "$work/install.xfer" "$work/install.serve"; fail "pilot-xfer -i against the played handheld"
fi

# 4. A resource database installed by pilot-xfer is in the image afterwards, whole.
cat >"$work/install-app.txt" <<'EOF'
name InteropTool
attributes 0x0001
version 1
creationDate 3600000000
modificationDate 3600000000
backupDate 0
modificationNumber 1
type 0x6170706c
creator 0x496e7454
uniqueIdSeed 0x00000000
appInfo 617070
sortInfo -
resource 0x636f6465 0 00010203
resource 0x636f6465 1 0405060708
resource 0x74415049 1000 7475726e00
EOF
perl "$tool" write "$work/install-app.txt" "$work/InteropTool.prc" || fail "writing the application to install"
if exchange install-app -i "$work/InteropTool.prc"; then
  found=
  for f in "$work/image"/*.prc; do
    [ "$(db_name "$f")" = InteropTool ] && found=$f
  done
  if [ -z "$found" ]; then
    fail "the installed application is not in the image"
  else
    perl "$tool" dump "$found" | grep -E '^(name|type|creator|appInfo|resource) ' >"$work/installed-app.txt"
    grep -E '^(name|type|creator|appInfo|resource) ' "$work/install-app.txt" >"$work/expected-app.txt"
    diff -u "$work/expected-app.txt" "$work/installed-app.txt" ||
      fail "the installed application's resources differ"
    echo "ok: pilot-xfer -i installed a resource database into the image"
  fi
else
  cat "$work/install-app.xfer" "$work/install-app.serve"; fail "pilot-xfer -i of a resource database"
fi

# 5. A fetch of the application gives its resources as the image holds them.
mkdir -p "$work/fetch"
if (cd "$work/fetch" && exchange fetch -f InteropApp); then
  fetched=$(ls "$work/fetch"/* 2>/dev/null | head -n 1)
  if [ -z "$fetched" ]; then
    fail "pilot-xfer -f left no file"
  else
    perl "$tool" dump "$fetched" | grep -E '^(name|type|creator|version|resource) ' >"$work/fetched.txt"
    perl "$tool" dump "$work/image/InteropApp.prc" | grep -E '^(name|type|creator|version|resource) ' \
      >"$work/app-expected.txt"
    diff -u "$work/app-expected.txt" "$work/fetched.txt" || fail "the fetched application differs"
    echo "ok: pilot-xfer -f fetched a resource database"
  fi
else
  cat "$work/fetch.xfer" "$work/fetch.serve"; fail "pilot-xfer -f of a resource database"
fi

[ $failures = 0 ] || exit 1
echo "ok: pilot-xfer and the played handheld agree"
