#!/usr/bin/env bash
# The zsh and fish completions, as `make install` installs them (cmake --install into a scratch
# prefix), offer what the bash completion offers for the same words: commands, options, option
# values, database names of the image. zsh's also registers itself for hotsync through compinit.
#
# Usage: bash completions_test.sh BUILD_DIR SOURCE_DIR. Exits 77 when neither zsh nor fish is
# there; non-zero and says what failed otherwise.
set -u
build=${1:?usage: completions_test.sh BUILD_DIR SOURCE_DIR}
source=${2:?usage: completions_test.sh BUILD_DIR SOURCE_DIR}

have_zsh=0 have_fish=0
command -v zsh >/dev/null 2>&1 && have_zsh=1
command -v fish >/dev/null 2>&1 && have_fish=1
if ((!have_zsh && !have_fish)); then
  echo "completions_test: neither zsh nor fish is installed (packages zsh, fish); not checked"
  exit 77
fi
work=$(mktemp -d "${TMPDIR:-/tmp}/hotsync_completions_test.XXXXXX") || exit 1
trap 'rm -rf "$work"' EXIT
failures=0
fail() {
  echo "FAILED: $*"
  failures=$((failures + 1))
}

prefix="$work/prefix"
cmake --install "$build" --prefix "$prefix" >"$work/install.log" 2>&1 ||
  { cat "$work/install.log"; echo "FAILED: cmake --install"; exit 1; }
bash_file="$prefix/share/bash-completion/completions/hotsync"
zsh_file="$prefix/share/zsh/vendor-completions/_hotsync"
fish_file="$prefix/share/fish/vendor_completions.d/hotsync.fish"
for file in "$bash_file" "$zsh_file" "$fish_file"; do
  [ -f "$file" ] || fail "$file is not installed"
done

home="$work/home"
env -u LD_LIBRARY_PATH "$prefix/bin/hotsync" image build "$source/examples/handheld" \
  "$home/handheld" >/dev/null 2>&1 || fail "image build"
export PATH="$prefix/bin:$PATH"

# Each case: the words up to the one being completed (the last, "" for a new word).
cases=(
  "hotsync|"
  "hotsync|re"
  "hotsync|--h"
  "hotsync|sync|--type|s"
  "hotsync|configure|--choice|"
  "hotsync|install|--rep"
  "hotsync|--home|$home|show|Tikla"
  "hotsync|--home|$home|fetch|TiklaProE"
  "hotsync|image|"
)
for case in "${cases[@]}"; do
  IFS='|' read -r -a words <<<"$case"
  [[ $case == *"|" ]] && words+=("")
  expected=$(bash --norc --noprofile -c '
    source "$1"; shift
    COMP_WORDS=("$@"); COMP_CWORD=$((${#COMP_WORDS[@]} - 1)); COMPREPLY=()
    _hotsync
    ((${#COMPREPLY[@]})) && printf "%s\n" "${COMPREPLY[@]}"' check "$bash_file" "${words[@]}" |
    sort)
  [ -n "$expected" ] || fail "bash offers nothing for: ${words[*]}"
  if ((have_zsh)); then
    got=$(zsh -f -c 'source "$1"; shift; _hotsync_candidates "$@"' check "$zsh_file" \
      "${words[@]}" | sort)
    [ "$got" = "$expected" ] ||
      fail "zsh offers for '${words[*]}':"$'\n'"$got"$'\n'"bash:"$'\n'"$expected"
  fi
  if ((have_fish)); then
    got=$(fish --no-config -c 'source $argv[1]; __hotsync_candidates $argv[2..-1]' \
      "$fish_file" "${words[@]}" | sort)
    [ "$got" = "$expected" ] ||
      fail "fish offers for '${words[*]}':"$'\n'"$got"$'\n'"bash:"$'\n'"$expected"
  fi
done

# zsh finds the completion in its function path and gives it to hotsync; fish loads its file.
if ((have_zsh)); then
  registered=$(zsh -f -c 'fpath=("$1" $fpath); autoload -Uz compinit; compinit -u -d "$2"
    print -r -- ${_comps[hotsync]}' check "${zsh_file%/*}" "$work/zcompdump" 2>&1)
  [ "$registered" = "_hotsync" ] || fail "compinit gives hotsync: $registered"
fi
if ((have_fish)); then
  registered=$(fish --no-config -c "source '$fish_file'; complete -c hotsync" 2>&1)
  [[ $registered == *"__hotsync_candidates"* ]] || fail "fish has no completion: $registered"
fi

if [ "$failures" -gt 0 ]; then
  echo "completions_test: $failures checks failed"
  exit 1
fi
echo "completions_test: zsh and fish offer what bash offers for ${#cases[@]} command lines"
