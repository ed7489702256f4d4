#!/usr/bin/env bash
# Every C++ file of the tree is laid out as .clang-format says (tools/format.sh --check).
# Skipped (exit 77) without clang-format 14, the version the tree is formatted with.
set -u
source_dir=$(cd "$2" && pwd) || exit 1
exec bash "$source_dir/tools/format.sh" --check
