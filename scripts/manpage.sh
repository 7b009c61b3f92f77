#!/bin/sh
# Writes vorel-host's man page from its own --help, --version and the
# planner parameters `vorel-host params` lists, so the page says what the
# program says. Usage: manpage.sh VOREL_HOST OUT
set -eu
host=$1
out=$2
include=$(mktemp)
trap 'rm -f "$include"' EXIT
{
  echo "[PLANNER PARAMETERS]"
  # The intro as a paragraph, then each parameter as a tagged paragraph.
  "$host" params | sed 's/\\/\\e/g; s/-/\\-/g' | awk '
    /^$/ { listing = 1; next }
    !listing { print; next }
    /^    (accepts|default:) / { print ".br" }
    /^    / { sub(/^    /, ""); print; next }
    { print ".TP"; print "\\fB" $0 "\\fR" }'
  echo "[SEE ALSO]"
  echo "The README, installed in share/doc/vorel/README.md beside share/doc/vorel/examples/,"
  echo "the sample targets it plans."
} >"$include"
help2man --no-info --no-discard-stderr \
  --name "plan survey routes through the Rerered planner plug-in" \
  --include "$include" --output "$out" "$host"
