#compdef hotsync
# Zsh completion of the hotsync program. It offers exactly what the bash completion offers
# (commands, each command's options, the values of --type and --choice, folders and files, the
# handheld image's database names), since it asks the bash completion for its candidates: the
# two never differ, and both follow the program's own --help.
#
# Installed as share/zsh/vendor-completions/_hotsync, beside share/bash-completion; or load it
# with `source tools/completion/hotsync.zsh` (after compinit) from the source tree.

# The file that this completion was read from, and the bash completion that it asks: beside it
# in the source tree (hotsync.bash), or where `make install` puts it.
typeset -g _hotsync_zsh_file=${${(%):-%x}:A}
_hotsync_bash_file() {
  local dir=${_hotsync_zsh_file:h} candidate
  for candidate in $dir/hotsync.bash $dir/../../bash-completion/completions/hotsync \
      /usr/share/bash-completion/completions/hotsync; do
    [[ -f $candidate ]] && { print -r -- ${candidate:A}; return 0 }
  done
  return 1
}

# The candidates, one a line, for the command line's words up to the one being completed (the
# last, which may be empty): the bash completion's COMPREPLY for the same words.
_hotsync_candidates() {
  local file
  file=$(_hotsync_bash_file) || return 0
  bash --norc --noprofile -c '
    source "$1" || exit 0
    shift
    COMP_WORDS=("$@")
    COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
    COMPREPLY=()
    _hotsync
    ((${#COMPREPLY[@]})) && printf "%s\n" "${COMPREPLY[@]}"
  ' hotsync-completion "$file" "$@" 2>/dev/null
}

_hotsync() {
  local -a candidates
  candidates=("${(@f)$(_hotsync_candidates "${(@)words[1,CURRENT]}")}")
  candidates=(${candidates:#})
  (( ${#candidates} )) && compadd -f -Q -- "${candidates[@]}"
}

if [[ ${zsh_eval_context[-1]} == loadautofunc ]]; then
  _hotsync "$@"
elif (( $+functions[compdef] )); then
  compdef _hotsync hotsync
fi
