#!/usr/bin/env bash
# make demo: synchronizes the example handheld (examples/handheld/, built into an image) with
# the example desktop folder (examples/desktop/) in a scratch home under the temporary
# directory, so the repository stays as it is, and shows what changed. Then synchronizes a
# second time to show that nothing is transferred or imported twice.
#
# Usage: examples/run-demo.sh [BUILD_DIR]   (BUILD_DIR defaults to build; make builds it)
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=${1:-build}
case "$build" in /*) ;; *) build="$root/$build" ;; esac
hotsync="$build/bin/hotsync"
if [ ! -x "$hotsync" ]; then
  echo "run-demo: $hotsync is missing; build first (make, or make demo)" >&2
  exit 1
fi

scratch=$(mktemp -d "${TMPDIR:-/tmp}/vornsync-demo.XXXXXX")
home="$scratch/home"
mkdir -p "$home/desktop"
if [ -d "$root/examples/desktop" ]; then
  cp -R "$root/examples/desktop/." "$home/desktop/"
fi

section() {
  printf '\n=== %s ===\n\n' "$1"
}

# The list and report databases the conduit knows, and the other application's database.
databases=(LedgrioDB TiklaProProjects TiklaProItems TiklaProTasks TiklaProEmployees
           PurselAccounts PurselTypes PurselTrips PurselPayees MemoDB)

show_databases() {
  for name in "${databases[@]}"; do
    if output=$("$hotsync" --home "$home" show "$name" 2>/dev/null); then
      printf '%s\n\n' "$output"
    fi
  done
}

section "Scratch home: $home"
"$hotsync" image build "$root/examples/handheld" "$home/handheld"
echo
echo "Desktop folder before the synchronization:"
ls -1 "$home/desktop"

section "The handheld before the synchronization"
"$hotsync" --home "$home" list
echo
"$hotsync" --home "$home" show LedgrioDB

section "hotsync sync"
status=0
"$hotsync" --home "$home" sync --log "$scratch/first-sync.jsonl" || status=$?
echo "(exit status $status)"

section "The handheld after the synchronization"
"$hotsync" --home "$home" list
echo
show_databases

section "The desktop folder after the synchronization"
ls -l "$home/desktop"
for file in "$home/desktop"/*.iif "$home/desktop"/*.csv "$home/desktop"/*.txt; do
  [ -f "$file" ] || continue
  printf '\n--- %s (line ends CR LF, shown without the CR) ---\n' "$(basename "$file")"
  tr -d '\r' < "$file"
done

section "The first lines of the log as JSON Lines ($scratch/first-sync.jsonl)"
head -n 6 "$scratch/first-sync.jsonl"

section "hotsync sync, a second time: nothing is transferred or imported again"
status=0
"$hotsync" --home "$home" sync --log "$scratch/second-sync.jsonl" || status=$?
echo "(exit status $status)"

section "Done"
echo "The scratch home stays in $scratch for a closer look; remove it with: rm -rf '$scratch'"
