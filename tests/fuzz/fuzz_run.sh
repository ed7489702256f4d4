#!/usr/bin/env bash
# Runs one fuzz target of the fuzz tree (tests/fuzz/fuzz_tests.cmake):
#   fuzz_run.sh BUILD_DIR SOURCE_DIR FUZZER_SOURCE
# for VORNSYNC_FUZZ_SECONDS (20) seconds over a fresh corpus of seeds from the repository
# (tests/fuzz/make_seeds.py), with the -max_len=N that the target's source names. Fails on any
# crash, leak, timeout or sanitizer report, and keeps the input that caused it in
# BUILD_DIR/fuzz/artifacts. Skipped (exit 77) without clang and its libFuzzer.
set -u
. "$(dirname "$0")/fuzz_common.sh"
fuzz_init "$1" "$2"
fuzzer_source=$3
fuzz_need_clang
name=$(basename "$fuzzer_source" .cc)
binary="$out/fuzzers/$name"
if [ ! -x "$binary" ]; then
  echo "FAIL: $binary is missing (the fixture fuzz.build builds it)"
  exit 1
fi
max_len=$(grep -o -m 1 -- '-max_len=[0-9]*' "$fuzzer_source" | cut -d= -f2)
max_len=${max_len:-4096}
seconds=${VORNSYNC_FUZZ_SECONDS:-20}

corpus="$out/corpus/$name"
artifacts="$out/artifacts"
rm -rf "$corpus"
mkdir -p "$corpus" "$artifacts"
seeds=$(python3 "$source_dir/tests/fuzz/make_seeds.py" "$source_dir" "$build_dir/bin/hotsync" \
        "$name" "$corpus") || { echo "FAIL: the seeds of $name could not be made"; exit 1; }

log="$out/$name.log"
UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  "$binary" -max_total_time="$seconds" -max_len="$max_len" -timeout=10 -rss_limit_mb=2048 \
  -print_final_stats=1 -artifact_prefix="$artifacts/$name-" "$corpus" >"$log" 2>&1
status=$?
runs=$(grep -o -m 1 'stat::number_of_executed_units: *[0-9]*' "$log" | grep -o '[0-9]*$')
if [ $status -ne 0 ]; then
  grep -n -m 1 -E "ERROR: |runtime error: |==[0-9]+==" "$log"
  tail -n 60 "$log"
  echo "FAIL: $name stopped with status $status (whole log: $log; the input is in" \
    "$artifacts/$name-*)"
  exit 1
fi
echo "ok: $name ran ${runs:-?} inputs in $seconds s from $seeds seeds;" \
  "the corpus holds $(ls "$corpus" | wc -l) inputs (log: $log)"
exit 0
