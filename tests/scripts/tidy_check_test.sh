#!/usr/bin/env bash
# The translation units pass .clang-tidy's checks (tools/tidy.py): the units changed since
# they last passed, newest first, in parallel (VORNSYNC_TIDY_JOBS, 6), within a time budget
# (VORNSYNC_TIDY_SECONDS, 45): what is left is checked at the next run, and `make tidy` checks
# every unit. Skipped (exit 77) without clang-tidy 14 or the build's compile database.
set -u
build_dir=$(cd "$1" && pwd) || exit 1
source_dir=$(cd "$2" && pwd) || exit 1
command -v python3 >/dev/null 2>&1 || { echo "skipped: no python3"; exit 77; }
exec python3 "$source_dir/tools/tidy.py" "$build_dir"
