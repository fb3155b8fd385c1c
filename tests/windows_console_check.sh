#!/usr/bin/env bash
# windows_console_check.sh RUNNER PREFIX QUOLT WORK: a run whose standard
# output is a console (a terminal that Wine's console draws on), backing up
# a name outside every older code page, and failing with one: the console
# shows their characters, on standard output and on standard error alike.
# Wine's console draws a character beyond the Basic Multilingual Plane as
# two marks, so the name here is within it.
set -euo pipefail
runner=$1 prefix=$2 quolt=$3 work=$4
rm -rf "$work"
mkdir -p "$work"
cd "$work"
name=$(printf '\xe8\xa1\xa8\xce\xa9')
printf x >"$name.map"
LANG=C.UTF-8 LC_ALL=C.UTF-8 script -qec "'$runner' '$prefix' '$quolt' '$name.map' '${name}gone.map'" \
  screen.log </dev/null >/dev/null 2>&1 || true
# The console moves the cursor over a space instead of writing one.
shown=$(sed 's/\x1b\[1C/ /g; s/\x1b\[[0-9;?]*[a-zA-Z]//g' screen.log | tr -d '\r')
for expected in "$name.map backed up to ${name}0001.map" \
  "quolt: ${name}gone.map: "; do
  if ! grep -qF "$expected" <<<"$shown"; then
    echo "the console did not show: $expected" >&2
    echo "it showed:" >&2
    echo "$shown" >&2
    exit 1
  fi
done
[ "$(cat "${name}0001.map")" = x ] || { echo "no copy in the slot" >&2; exit 1; }
echo "the console showed the lines in their own characters"
