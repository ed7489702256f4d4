#!/usr/bin/env bash
# The folder structure is a build fact (cmake/folder_targets.cmake): every folder target's
# include paths reach the headers of the folders it may use and no others. For every pair of
# folder targets, a file that includes a header of the second is preprocessed with the include
# paths of the first's sources: it must compile exactly when the second is the first or one of
# the folders it uses, directly or through the folders those use. No product folder reaches
# tests/support. README.md's folders table must name the same targets, folders and uses as the
# build (<build>/structure/targets.txt, written at configuration).
#
# Usage: bash structure_test.sh BUILD_DIR SOURCE_DIR. Exits non-zero and says what failed.
set -u
build=${1:?usage: structure_test.sh BUILD_DIR SOURCE_DIR}
source=${2:?usage: structure_test.sh BUILD_DIR SOURCE_DIR}
table=$build/structure/targets.txt
readme=$source/README.md
[ -f "$table" ] || { echo "FAILED: $table is missing (configure the build)"; exit 1; }

work=$(mktemp -d "${TMPDIR:-/tmp}/structure_test.XXXXXX") || exit 1
trap 'rm -rf "$work"' EXIT
failures=0
fail() {
  echo "FAILED: $*"
  failures=$((failures + 1))
}

declare -A folder_of uses_of probe_of includes_of
targets=()
compiler=
while IFS='|' read -r name folder uses probe includes; do
  if [ "$name" = compiler ]; then
    compiler=$folder
    continue
  fi
  targets+=("$name")
  folder_of[$name]=$folder
  uses_of[$name]=$(tr ';' '\n' <<<"$uses" | sed '/^$/d' | sort | tr '\n' ' ')
  probe_of[$name]=$probe
  includes_of[$name]=$includes
done <"$table"
[ -n "$compiler" ] || { echo "FAILED: $table names no compiler"; exit 1; }
[ ${#targets[@]} -gt 10 ] || { echo "FAILED: $table lists ${#targets[@]} targets"; exit 1; }

# --- README.md's table: | `folder/` ... | `target` | what it holds | `use`, `use` ... | -------
declare -A readme_folder readme_uses
in_table=0
while IFS= read -r line; do
  case "$line" in
    "## Folders"*) in_table=1; continue ;;
    "## "*) in_table=0 ;;
  esac
  [ $in_table = 1 ] || continue
  [[ "$line" == "| \`"* ]] || continue
  IFS='|' read -r _ folder_field target_field _ uses_field _ <<<"$line"
  target=$(grep -o '`[^`]*`' <<<"$target_field" | head -n 1 | tr -d '`')
  [ -n "$target" ] || continue  # a folder of no target (bench/, tests/, ...)
  folder=$(grep -o '`[^`]*`' <<<"$folder_field" | head -n 1 | tr -d '`')
  readme_folder[$target]=${folder%/}
  readme_uses[$target]=$(grep -o '`[^`]*`' <<<"$uses_field" | tr -d '`' | sort | tr '\n' ' ')
done <"$readme"
[ ${#readme_folder[@]} -gt 0 ] || fail "README.md has no folders table with targets"

for target in "${targets[@]}"; do
  if [ -z "${readme_folder[$target]+set}" ]; then
    fail "the target $target (${folder_of[$target]}) is not in README.md's folders table"
    continue
  fi
  [ "${readme_folder[$target]}" = "${folder_of[$target]}" ] ||
    fail "README.md puts $target in ${readme_folder[$target]}, the build in ${folder_of[$target]}"
  [ "${readme_uses[$target]}" = "${uses_of[$target]}" ] ||
    fail "$target may use '${readme_uses[$target]% }' in README.md, '${uses_of[$target]% }' in the build"
done
for target in "${!readme_folder[@]}"; do
  [ -n "${folder_of[$target]+set}" ] || fail "README.md names the target $target, which the build has not"
done

# --- what each target reaches ------------------------------------------------------------
# The folders a target may use, directly or through those it uses, and itself.
reach() {
  local -A seen=([$1]=1)
  local queue=("$1") next use
  while [ ${#queue[@]} -gt 0 ]; do
    next=${queue[0]}
    queue=("${queue[@]:1}")
    for use in ${uses_of[$next]:-}; do
      [ -n "${seen[$use]+set}" ] && continue
      seen[$use]=1
      queue+=("$use")
    done
  done
  echo "${!seen[@]}"
}

# 0 when a file that includes header compiles (the preprocessor finds every header) with the
# include directories of the target's sources; the compiler's complaint in $2.err.
reaches() {
  local target=$1 probe=$2 header=$3 flags=() dir dirs
  IFS=';' read -r -a dirs <<<"${includes_of[$target]}"
  for dir in "${dirs[@]}"; do
    [ -n "$dir" ] && flags+=("-I$dir")
  done
  printf '#include "%s"\n' "$header" >"$probe.cc"
  "$compiler" -std=c++20 -E "${flags[@]}" "$probe.cc" -o /dev/null 2>"$probe.err"
}

# Every header a target may or may not reach; its failures go to $work/<target>.failed.
check_target() {
  local target=$1 allowed other header probe=$work/$1
  allowed=" $(reach "$target") "
  for other in "${targets[@]}"; do
    header=${probe_of[$other]}
    [ -n "$header" ] || continue  # a target that shares another's include root
    if [[ "$allowed" == *" $other "* ]]; then
      reaches "$target" "$probe" "$header" ||
        echo "$target may use $other, but $header does not compile with its include paths: $(head -n 1 "$probe.err")"
    else
      reaches "$target" "$probe" "$header" &&
        echo "$target may not use $other, yet $header compiles with its include paths"
    fi
  done >"$work/$target.failed"
  reaches "$target" "$probe" tests/support/temp_dir.h &&
    echo "$target reaches the test support (tests/support/temp_dir.h)" >>"$work/$target.failed"
}

# A few targets at a time.
for target in "${targets[@]}"; do
  while [ "$(jobs -rp | wc -l)" -ge 4 ]; do wait -n; done
  check_target "$target" &
done
wait
checked=0
for target in "${targets[@]}"; do
  while IFS= read -r problem; do
    fail "$problem"
  done <"$work/$target.failed"
  for other in "${targets[@]}"; do
    [ -n "${probe_of[$other]}" ] && checked=$((checked + 1))
  done
done

if [ $failures -gt 0 ]; then
  echo "$failures failures"
  exit 1
fi
echo "ok: ${#targets[@]} folder targets, as README.md's table says; $checked includes compile exactly where a target may use the folder"
