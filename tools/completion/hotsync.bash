# Bash completion of the hotsync program: its commands, the options of each command, the values
# of the options that take a few known ones, and database names of the handheld image (from
# `hotsync list`) where a command takes a DATABASE. The commands, options and arguments are
# read from the program's own --help, so they always match the program that is run.
#
# Installed as share/bash-completion/completions/hotsync; or load it with
# `source tools/completion/hotsync.bash`.

# The database names of the handheld image, one a line: the Name column of `hotsync list --wide`
# (never cut to the terminal's width), with the --home and --handheld of the command line being
# completed.
_hotsync_databases() {
  local program=$1 home=$2 handheld=$3
  local -a args=()
  [[ -n $home ]] && args+=(--home "$home")
  args+=(list --wide)
  [[ -n $handheld ]] && args+=(--handheld "$handheld")
  # The table's columns line up under its heading: the name is what stands before "Type".
  "$program" "${args[@]}" 2>/dev/null | {
    local heading width line
    IFS= read -r heading || return 0
    [[ $heading == Name* ]] || return 0
    width=${heading%%Type*}
    width=${#width}
    while IFS= read -r line; do
      line=${line:0:width}
      line="${line%"${line##*[! ]}"}"
      [[ -n $line ]] && printf '%s\n' "$line"
    done
  }
}

# The arguments that a command takes after its name, from the first "Usage:" lines of its
# --help that fit the words already given: literal words (a sub-command) and placeholders
# (DATABASE, FILE, DIR, ...). Prints the candidates' kinds for position $2 of the arguments.
_hotsync_argument_kinds() {
  local usage=$1 position=$2
  shift 2
  local -a given=("$@")
  local line
  while IFS= read -r line; do
    case $line in
      "Usage: hotsync "* | "       hotsync "*) ;;
      *) continue ;;
    esac
    # Drop the program, the global option, the command's name and every [bracketed] group.
    line=${line#*hotsync }
    line=${line#\[--home DIR\] }
    line=$(sed -e ':again' -e 's/\[[^][]*\]//g' -e 't again' -e 's/([^()]*)//g' <<<"$line")
    local -a words
    read -r -a words <<<"$line"
    words=("${words[@]:1}")
    # Past the last word, a repeated last word (FILE...) goes on.
    local count=${#words[@]} last="" fits=1 i word
    ((count > 0)) && last=${words[count - 1]}
    for ((i = 0; i < position; i++)); do
      if ((i < count)); then
        word=${words[i]}
      elif [[ $last == *... ]]; then
        word=$last
      else
        fits=0
        break
      fi
      if [[ $word =~ ^[a-z] && $word != "${given[i]}" ]]; then
        fits=0
        break
      fi
    done
    ((fits)) || continue
    if ((position < count)); then
      word=${words[position]}
    elif [[ $last == *... ]]; then
      word=$last
    else
      continue
    fi
    printf '%s\n' "${word%...}"
  done <<<"$usage"
}

_hotsync() {
  local cur=${COMP_WORDS[COMP_CWORD]}
  local prev=""
  ((COMP_CWORD > 0)) && prev=${COMP_WORDS[COMP_CWORD - 1]}
  local program=${COMP_WORDS[0]}
  COMPREPLY=()

  # The global options, the command and the command's arguments so far.
  local home="" command="" i=1
  while ((i < COMP_CWORD)); do
    local word=${COMP_WORDS[i]}
    if [[ $word == --home ]]; then
      home=${COMP_WORDS[i + 1]:-}
      ((i += 2))
      continue
    fi
    [[ $word == --home=* ]] && { home=${word#--home=}; ((i++)); continue; }
    [[ $word == -* ]] && { ((i++)); continue; }
    command=$word
    ((i++))
    break
  done

  if [[ -z $command ]]; then
    if [[ $prev == --home ]]; then
      COMPREPLY=($(compgen -d -- "$cur"))
    elif [[ $cur == -* ]]; then
      COMPREPLY=($(compgen -W "--home --help --version" -- "$cur"))
    else
      local commands
      commands=$("$program" --help 2>/dev/null |
        sed -n '/^Commands:/,/^$/s/^  \([a-z][a-z-]*\) .*/\1/p')
      COMPREPLY=($(compgen -W "$commands" -- "$cur"))
    fi
    return 0
  fi

  local usage
  usage=$("$program" "$command" --help 2>/dev/null)
  # The command's options, and which of them take a value (the next word in their line).
  local options="" valued=" " line
  while IFS= read -r line; do
    if [[ $line =~ ^\ +(--[a-z][a-z-]*)(\ ([A-Z][A-Z.0-9]*))? ]]; then
      options+="${BASH_REMATCH[1]} "
      [[ -n ${BASH_REMATCH[3]} ]] && valued+="${BASH_REMATCH[1]}=${BASH_REMATCH[3]} "
    fi
  done <<<"$usage"

  # The value of an option.
  if [[ $prev == --* && $valued == *" $prev="* ]]; then
    local placeholder=${valued#*" $prev="}
    placeholder=${placeholder%% *}
    case $prev in
      --type) COMPREPLY=($(compgen -W "fast slow handheld desktop nothing" -- "$cur")) ;;
      --choice) COMPREPLY=($(compgen -W "0 1 2 3" -- "$cur")) ;;
      # Addresses and numbers: nothing to offer (no file names).
      --allow | --session-timeout | --max-bytes) ;;
      *)
        if [[ $placeholder == DIR ]]; then
          COMPREPLY=($(compgen -d -- "$cur"))
        else
          COMPREPLY=($(compgen -f -- "$cur"))
        fi
        ;;
    esac
    return 0
  fi
  if [[ $cur == -* ]]; then
    COMPREPLY=($(compgen -W "$options--help" -- "$cur"))
    return 0
  fi

  # The command's arguments before this one, and --handheld, for the database names.
  local handheld="" position=0
  local -a given=()
  for ((i = i; i < COMP_CWORD; i++)); do
    local word=${COMP_WORDS[i]}
    if [[ $word == --* ]]; then
      if [[ $valued == *" $word="* ]]; then
        [[ $word == --handheld ]] && handheld=${COMP_WORDS[i + 1]:-}
        ((i++))
      fi
      continue
    fi
    given+=("$word")
    ((position++))
  done

  local kind
  while IFS= read -r kind; do
    case $kind in
      "") ;;
      DATABASE)
        local name
        while IFS= read -r name; do
          [[ $name == "$cur"* ]] && COMPREPLY+=("$name")
        done < <(_hotsync_databases "$program" "$home" "$handheld")
        ;;
      DIR) COMPREPLY+=($(compgen -d -- "$cur")) ;;
      [A-Z]*) COMPREPLY+=($(compgen -f -- "$cur")) ;;
      *) [[ $kind == "$cur"* ]] && COMPREPLY+=("$kind") ;;
    esac
  done < <(_hotsync_argument_kinds "$usage" "$position" "${given[@]}")
  return 0
}

complete -o filenames -F _hotsync hotsync
