# Sourced by the tests that run pilot-link's pilot-xfer against our handheld side: finds the test
# peers beside the repository and builds pilot-xfer once into the build tree.
#
#   pilot_link_xfer BUILD_DIR SOURCE_DIR   sets xfer to pilot-xfer's path; exits 77 (with the
#                                          reason) without the peers or their build tools, 1
#                                          when the build fails
# The build is held by a lock on BUILD_DIR/pilot-link.lock: tests that run at the same time
# build it once, the later ones taking the built program.
pilot_link_xfer() {
  local build_dir=$1 source_dir=$2 peers=${VORNSYNC_PEERS:-} candidate status
  for candidate in "$peers" "$source_dir/../shared/peers" /work/shared/peers; do
    [ -n "$candidate" ] && [ -f "$candidate/build-pilot-link.sh" ] && { peers=$candidate; break; }
  done
  [ -f "$peers/build-pilot-link.sh" ] ||
    { echo "skipped: no test peers (set VORNSYNC_PEERS to the folder with build-pilot-link.sh)"; exit 77; }
  xfer=$(flock "$build_dir/pilot-link.lock" \
    bash "$peers/build-pilot-link.sh" "$build_dir/pilot-link" 2>"$build_dir/pilot-link.log")
  status=$?
  case $status in
    0) ;;
    2) echo "skipped: $(tail -n 1 "$build_dir/pilot-link.log") (tools/ensure-deps.sh installs it)"; exit 77 ;;
    *) cat "$build_dir/pilot-link.log"; echo "FAIL: pilot-link could not be built"; exit 1 ;;
  esac
}
