#!/usr/bin/env bash
# make demo: synchronizes the example handheld (examples/handheld/, built into an image) with
# the example desktop folder (examples/desktop/) in a scratch home under the temporary
# directory, so the repository stays as it is, and shows what changed. Then synchronizes a
# second time to show that nothing is transferred or imported twice. Last, the same
# synchronization over Network HotSync on loopback: a second home's `hotsync sync --listen`
# waits for a handheld and `hotsync handheld serve` plays one from a fresh copy of the example
# image, and the two handhelds come out the same.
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

# The image as the first synchronization left it, for the network part below.
first_image="$scratch/after-first-sync"
cp -R "$home/handheld" "$first_image"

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

section "Network HotSync: hotsync sync --listen, with hotsync handheld serve as the handheld"
net="$scratch/network"
mkdir -p "$net/home/desktop"
[ -d "$root/examples/desktop" ] && cp -R "$root/examples/desktop/." "$net/home/desktop/"
"$hotsync" image build "$root/examples/handheld" "$net/played" >/dev/null
# The desktop listens on a free loopback port, which it names on stderr.
"$hotsync" --home "$net/home" sync --listen 127.0.0.1:0 --timeout 20 \
  >"$net/sync.out" 2>"$net/sync.err" &
listener=$!
port=
for _ in $(seq 1 100); do
  port=$(sed -n 's/^hotsync: listening on 127\.0\.0\.1:\([0-9]*\)$/\1/p' "$net/sync.err")
  [ -n "$port" ] && break
  sleep 0.1
done
if [ -z "$port" ]; then
  cat "$net/sync.err"
  echo "run-demo: the desktop did not start listening" >&2
  kill "$listener" 2>/dev/null || true
  exit 1
fi
status=0
"$hotsync" handheld serve "$net/played" --connect "127.0.0.1:$port" || status=$?
echo "(the played handheld's exit status $status)"
wait "$listener" || status=$?
echo
echo "The desktop's side:"
cat "$net/sync.err" "$net/sync.out"
echo "(exit status $status)"
echo
if diff <("$hotsync" image dump --no-times "$net/played") \
        <("$hotsync" image dump --no-times "$first_image") >/dev/null; then
  echo "The handheld synchronized over the network holds what the image synchronized above held after its first synchronization."
else
  echo "run-demo: the handheld synchronized over the network differs from the image's" >&2
  exit 1
fi

section "Done"
echo "The scratch home stays in $scratch for a closer look; remove it with: rm -rf '$scratch'"
