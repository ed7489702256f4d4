#!/usr/bin/env bash
# Makes the hotsync man page with help2man from the program's own --help and --version: the
# program's usage gives the synopsis, the commands and the options; the usage of each command
# that `hotsync --help` lists follows in a section of its own, as the program prints it.
#
# Usage: bash make-man-page.sh HOTSYNC OUTPUT. Needs help2man (Debian package help2man).
set -eu
hotsync=${1:?usage: make-man-page.sh HOTSYNC OUTPUT}
output=${2:?usage: make-man-page.sh HOTSYNC OUTPUT}
if ! command -v help2man >/dev/null 2>&1; then
  echo "make-man-page: help2man is missing (install the package help2man)" >&2
  exit 1
fi

work=$(mktemp -d "${TMPDIR:-/tmp}/hotsync-man.XXXXXX")
trap 'rm -rf "$work"' EXIT

# The commands, from the "Commands:" list of the program's usage.
commands=$("$hotsync" --help | sed -n '/^Commands:/,/^$/s/^  \([a-z][a-z-]*\) .*/\1/p')
if [ -z "$commands" ]; then
  echo "make-man-page: $hotsync --help lists no commands" >&2
  exit 1
fi

# roff text that shows a command's usage as printed: backslashes escaped, and a line that
# starts with a dot or an apostrophe kept from being read as a request.
as_roff() {
  sed -e 's/\\/\\e/g' -e "s/^\\([.']\\)/\\\\\\&\\1/"
}

{
  echo "[COMMANDS IN DETAIL]"
  for command in $commands; do
    echo ".SS $command"
    echo ".nf"
    "$hotsync" "$command" --help | as_roff
    echo ".fi"
  done
  echo "[FILES]"
  echo ".TP"
  echo ".I ~/.vornsync/"
  echo "the home (or \\fB\$VORNSYNC_HOME\\fR, or \\fB\\-\\-home\\fR): handheld/ (the handheld"
  echo "image), desktop/ (the desktop folder), registry.reg and state.txt"
  echo "[ENVIRONMENT]"
  echo ".TP"
  echo ".B VORNSYNC_HOME"
  echo "the home when \\fB\\-\\-home\\fR is not given"
  echo "[SEE ALSO]"
  echo "The user guide, docs/user-guide.md, of the VornSync sources."
} >"$work/hotsync.h2m"

help2man --no-info --no-discard-stderr \
  --name="synchronize a handheld image of Palm databases with the VornSync conduit" \
  --include="$work/hotsync.h2m" --output="$work/hotsync.1" "$hotsync"
mv "$work/hotsync.1" "$output"
