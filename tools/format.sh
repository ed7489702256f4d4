#!/usr/bin/env bash
# Formats the tree's C++ files (every tracked *.cc and *.h) with clang-format and .clang-format.
#   tools/format.sh            rewrites the files in place
#   tools/format.sh --check    changes nothing; lists the files that are not formatted and
#                              exits 1 when there is one
#   tools/format.sh --commit   formats and commits the result alone ("Format the tree with
#                              .clang-format"); refuses when the work tree has other changes
# The layout a clang-format gives depends on its major version: the tree is formatted with
# clang-format 14 (Debian's package clang-format), taken from $CLANG_FORMAT, clang-format-14 or
# clang-format. Exit 77 when none of them is version 14.
set -u
mode=${1:-apply}
root=$(cd "$(dirname "$0")/.." && pwd) || exit 1
cd "$root" || exit 1
wanted_major=14

find_clang_format() {
  local candidate version
  for candidate in ${CLANG_FORMAT:-} clang-format-$wanted_major clang-format; do
    command -v "$candidate" >/dev/null 2>&1 || continue
    version=$("$candidate" --version 2>/dev/null | grep -o 'version [0-9]*' | grep -o '[0-9]*$')
    if [ "$version" = "$wanted_major" ]; then
      echo "$candidate"
      return 0
    fi
  done
  return 1
}
if ! clang_format=$(find_clang_format); then
  echo "format: no clang-format $wanted_major (package clang-format)" >&2
  exit 77
fi

# The files: what git tracks, or every *.cc and *.h outside the build trees when this is no
# git checkout.
list_files() {
  if git rev-parse --is-inside-work-tree >/dev/null 2>&1; then
    git ls-files -z -- '*.cc' '*.h'
  else
    find . \( -name 'build*' -o -name '.git' \) -prune -o \
      -type f \( -name '*.cc' -o -name '*.h' \) -printf '%P\0'
  fi
}
jobs=${VORNSYNC_FORMAT_JOBS:-6}

case "$mode" in
  apply)
    list_files | xargs -0 -r -P "$jobs" -n 16 "$clang_format" -i --style=file
    ;;
  --check)
    # clang-format names each file it would change on stderr ("code should be clang-formatted").
    report=$(list_files | xargs -0 -r -P "$jobs" -n 16 "$clang_format" --dry-run --Werror \
      --style=file 2>&1 >/dev/null)
    if [ -n "$report" ]; then
      printf '%s\n' "$report" | grep -o '^[^:]*:[0-9]*:[0-9]*: error' | cut -d: -f1 | sort -u |
        sed 's/^/not formatted: /'
      echo "format: run tools/format.sh (make format) to format these files"
      exit 1
    fi
    echo "format: every file is formatted ($clang_format)"
    ;;
  --commit)
    if [ -n "$(git status --porcelain --untracked-files=no)" ]; then
      echo "format: the work tree has changes; commit or stash them first" >&2
      exit 1
    fi
    list_files | xargs -0 -r -P "$jobs" -n 16 "$clang_format" -i --style=file
    if [ -z "$(git status --porcelain --untracked-files=no)" ]; then
      echo "format: the tree is formatted already; nothing to commit"
      exit 0
    fi
    git commit -q -a -m "Format the tree with .clang-format" \
      -m "Made by tools/format.sh --commit ($("$clang_format" --version)); nothing but layout changes." &&
      git log -1 --stat --format='%h %s' | tail -n 1
    ;;
  *)
    echo "usage: tools/format.sh [--check | --commit]" >&2
    exit 2
    ;;
esac
