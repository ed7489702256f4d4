#!/usr/bin/env bash
# An independent desktop against our serial stack: pilot-link's pilot-xfer (built from the test
# peers beside the repository, never part of the product) opens one end of a serial line made
# of pseudo-terminals, and tests/tools/serial_handheld_tool plays a handheld from an image at
# the other end, over our handheld-side serial link (CMP, PADP, SLP). pilot-xfer lists the
# databases, and backs them up over a clean line and over a line that damages or drops one
# byte in a thousand: both backups hold the image's databases.
#
# pilot-xfer chooses the line's speed from PILOTRATE: unset, it switches to the speed the
# handheld offers (115200) and takes no long form; at 9600 it keeps the speed and takes PADP's
# long form. Both are run. Skipped (exit 77) with the reason when the peers or their build
# tools are not available.
set -u
build_dir=$(cd "$1" && pwd)
source_dir=$(cd "$2" && pwd)
hotsync="$build_dir/bin/hotsync"
tool="$build_dir/tests/serial_handheld_tool"
pdb_tool="$source_dir/tests/scripts/palm_pdb_tool.pl"

perl -MPalm::PDB -e 1 2>/dev/null || { echo "skipped: Palm::PDB is not installed"; exit 77; }
[ -x "$tool" ] || { echo "FAIL: $tool is missing (make builds it)"; exit 1; }

# shellcheck source=tests/scripts/pilot_link_peer.sh
source "$source_dir/tests/scripts/pilot_link_peer.sh"
pilot_link_xfer "$build_dir" "$source_dir"

work=$(mktemp -d "${TMPDIR:-/tmp}/vornsync-serial-interop.XXXXXX") || exit 1
trap 'rm -rf "$work"' EXIT
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

# The example handheld, with dates on every database (a backup carries them over the protocol).
mkdir -p "$work/description"
for f in "$source_dir/examples/handheld"/*.txt; do
  sed 's/^database .*/&\n  created 2026-03-14T09:26:53\n  modified 2026-11-02T17:45:10\n  backed-up 2026-10-01T08:00:00/' \
    "$f" >"$work/description/$(basename "$f")"
done
"$hotsync" --home "$work/home" image build "$work/description" "$work/image" \
  >"$work/build.log" 2>&1 || { cat "$work/build.log"; echo "FAIL: the example image"; exit 1; }

# exchange NAME RATE TOOL-ARGS -- PILOT-XFER-ARGS...: the played handheld on a new line, and
# pilot-xfer on its other end with PILOTRATE=RATE (none when empty); their output in
# $work/NAME.xfer and NAME.tool.
exchange() {
  local name=$1 rate=$2; shift 2
  local tool_args=()
  while [ $# -gt 0 ] && [ "$1" != -- ]; do tool_args+=("$1"); shift; done
  shift
  rm -f "$work/$name.device"
  "$tool" "$work/image" "$work/$name.device" --timeout 30 "${tool_args[@]}" \
    >"$work/$name.tool" 2>&1 &
  local pid=$!
  for _ in $(seq 1 100); do
    [ -s "$work/$name.device" ] && break
    sleep 0.05
  done
  [ -s "$work/$name.device" ] || { kill "$pid" 2>/dev/null; wait "$pid"; return 1; }
  local device
  device=$(cat "$work/$name.device")
  if [ -n "$rate" ]; then
    PILOTRATE=$rate timeout 120 "$xfer" -p "$device" "$@" >"$work/$name.xfer" 2>&1
  else
    (unset PILOTRATE; timeout 120 "$xfer" -p "$device" "$@" >"$work/$name.xfer" 2>&1)
  fi
  local xfered=$?
  wait "$pid"
  local served=$?
  [ $served = 0 ] && [ $xfered = 0 ]
}

db_name() { head -c 32 "$1" | tr -d '\0'; }

# backed_up DIR: every database of the image is in DIR as Palm::PDB reads both, but for the
# backup date, the one field a backup is meant to set, and the records deleted on the handheld
# (attribute 0x80) that are not kept as archived (0x08), which a backup leaves out; where
# nothing was left out, byte for byte but for the backup date (header bytes 64-67).
backed_up() {
  local dir=$1 ours theirs f compared=0
  for ours in "$work/image"/*.pdb "$work/image"/*.prc; do
    [ -f "$ours" ] || continue
    theirs=
    for f in "$dir"/*; do
      [ -f "$f" ] && [ "$(db_name "$f")" = "$(db_name "$ours")" ] && { theirs=$f; break; }
    done
    if [ -z "$theirs" ]; then fail "$dir has no file for $(db_name "$ours")"; continue; fi
    perl "$pdb_tool" dump "$ours" | grep -v '^backupDate ' >"$work/all.txt"
    perl -ne 'if (/^record \S+ 0x([0-9a-f]{2}) /) { my $a = hex $1; next if ($a & 0x80) && !($a & 0x08); } print' \
      "$work/all.txt" >"$work/ours.txt"
    perl "$pdb_tool" dump "$theirs" | grep -v '^backupDate ' >"$work/theirs.txt"
    if ! diff -u "$work/ours.txt" "$work/theirs.txt" >"$work/diff.txt"; then
      cat "$work/diff.txt"; fail "the backup of $(db_name "$ours") in $dir differs from the image"
      continue
    fi
    if cmp -s "$work/all.txt" "$work/ours.txt" &&
       ! cmp -s <(head -c 64 "$ours"; tail -c +69 "$ours") <(head -c 64 "$theirs"; tail -c +69 "$theirs"); then
      fail "the backup of $(db_name "$ours") holds the same content in other bytes than the image's file"
      continue
    fi
    compared=$((compared + 1))
  done
  [ $compared -gt 0 ]
}

# 1. The list, at the speed the handheld offers.
if exchange list "" -- -l; then
  for f in "$work/image"/*.pdb "$work/image"/*.prc; do
    [ -f "$f" ] || continue
    grep -qF "$(db_name "$f")" "$work/list.xfer" || fail "pilot-xfer -l does not list $(db_name "$f")"
  done
  grep -q "at 115200 bits per second" "$work/list.tool" ||
    fail "the line was not switched to 115200: $(cat "$work/list.tool")"
  echo "ok: pilot-xfer -l listed the played handheld's databases over the serial line"
else
  cat "$work/list.xfer" "$work/list.tool"; fail "pilot-xfer -l over the serial line"
fi

# 2. A backup at 9600 bits per second, in PADP's long form.
mkdir -p "$work/backup"
if exchange backup 9600 -- -b "$work/backup"; then
  grep -q "long form taken" "$work/backup.tool" ||
    fail "the long form was not taken at 9600: $(cat "$work/backup.tool")"
  backed_up "$work/backup" && echo "ok: pilot-xfer -b backed up every database over the serial line"
else
  cat "$work/backup.xfer" "$work/backup.tool"; fail "pilot-xfer -b over the serial line"
fi

# 3. The same backup over a line that damages or drops one byte in a thousand.
mkdir -p "$work/noisy"
if exchange noisy "" --damage 0.001 -- -b "$work/noisy"; then
  backed_up "$work/noisy" &&
    echo "ok: the backup over a noisy line is the same ($(sed 's/.*; //' "$work/noisy.tool"))"
else
  cat "$work/noisy.xfer" "$work/noisy.tool"; fail "pilot-xfer -b over a noisy serial line"
fi

[ $failures = 0 ] || exit 1
echo "ok: pilot-xfer and our serial stack agree"
