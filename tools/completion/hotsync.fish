# Fish completion of the hotsync program. It offers exactly what the bash completion offers
# (commands, each command's options, the values of --type and --choice, folders and files, the
# handheld image's database names), since it asks the bash completion for its candidates: the
# two never differ, and both follow the program's own --help.
#
# Installed as share/fish/vendor_completions.d/hotsync.fish, beside share/bash-completion; or
# load it with `source tools/completion/hotsync.fish` from the source tree.

# The bash completion that it asks: beside this file in the source tree (hotsync.bash), or where
# `make install` puts it.
set -g __hotsync_fish_dir (dirname (status current-filename))
function __hotsync_bash_file
    for candidate in $__hotsync_fish_dir/hotsync.bash \
            $__hotsync_fish_dir/../../bash-completion/completions/hotsync \
            /usr/share/bash-completion/completions/hotsync
        if test -f $candidate
            echo $candidate
            return 0
        end
    end
    return 1
end

# The candidates, one a line, for the words given (the command line up to the word being
# completed, which comes last and may be empty): the bash completion's COMPREPLY for them.
function __hotsync_candidates
    set -l file (__hotsync_bash_file); or return 0
    bash --norc --noprofile -c '
    source "$1" || exit 0
    shift
    COMP_WORDS=("$@")
    COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
    COMPREPLY=()
    _hotsync
    ((${#COMPREPLY[@]})) && printf "%s\n" "${COMPREPLY[@]}"
  ' hotsync-completion $file $argv 2>/dev/null
end

complete -c hotsync -f -a '(__hotsync_candidates (commandline -opc) (commandline -ct))'
