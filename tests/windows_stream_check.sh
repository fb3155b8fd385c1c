#!/usr/bin/env bash
# windows_stream_check.sh RUNNER PREFIX QUOLT SLOW_PIPE WORK: sources that
# stream under names a spelling alone does not tell.
#  1. COM9.map, a device in any folder on Windows (here a FIFO that Wine
#     serves as COM9), whose writer keeps its reader waiting: the copy
#     listed before it lands and is said while it waits, so no made copy is
#     held behind a read that may not end.
#  2. Ctrl-C while a pipe (//./pipe/...) is read, its writer waiting: the
#     run ends at once, with the earlier copy said and no temporary file
#     left, and does not wait for the writer.
set -euo pipefail
runner=$1 prefix=$2 quolt=$3 slow_pipe=$4 work=$5
rm -rf "$work"
mkdir -p "$work"
cd "$work"
printf first >a.map
windows_quolt="Z:$quolt"
fail() {
  echo "$*" >&2
  echo "printed:" >&2
  cat out.txt >&2 || true
  exit 1
}

# 1. The device's writer waits until the copy before it is said.
mkfifo com9.fifo
# The prefix is made on the first run of the runner.
"$runner" "$prefix" cmd /c exit >/dev/null 2>&1 || true
trap 'rm -f "$prefix/dosdevices/com9"' EXIT
ln -sfn "$PWD/com9.fifo" "$prefix/dosdevices/com9"
# Opened for reading and writing, the FIFO never waits for a reader.
(
  exec 3<>com9.fifo
  for _ in $(seq 1 3000); do
    [ -f release ] && break
    sleep 0.01
  done
  printf device >&3
) &
writer=$!
"$runner" "$prefix" "$windows_quolt" a.map COM9.map >out.txt 2>/dev/null &
run=$!
said=""
for _ in $(seq 1 500); do
  if [ -f a0001.map ] && grep -q "a.map backed up to a0001.map" out.txt; then
    said=yes
    break
  fi
  sleep 0.01
done
[ -n "$said" ] || { kill "$run" "$writer" 2>/dev/null || true; fail "a.map was held behind COM9.map"; }
kill -0 "$run" 2>/dev/null || fail "the run ended before the device did"
: >release
wait "$run" || fail "the run failed"
wait "$writer" || true
grep -q "COM9.map backed up to COM90001.map" out.txt || fail "COM9.map was not backed up"
[ "$(cat COM90001.map)" = device ] || fail "COM90001.map is not the device's bytes"
rm -f a0001.map out.txt release

# 2. The writer waits 30 s; Ctrl-C once the run has opened the pipe.
started=$(date +%s)
"$runner" "$prefix" "Z:$slow_pipe" qs2.map 30000 "$windows_quolt" -out got.bin \
  a.map //./pipe/qs2.map >out.txt 2>/dev/null &
run=$!
program=""
for _ in $(seq 1 1000); do
  if [ -f qs2.map.connected ] &&
    grep -q "a.map backed up to got.bin" out.txt 2>/dev/null; then
    program=$(pgrep -f "^$windows_quolt -out got.bin" || true)
    [ -n "$program" ] && break
  fi
  sleep 0.01
done
[ -n "$program" ] || { kill "$run" 2>/dev/null || true; fail "the run never reached the pipe"; }
kill -INT "$program"
status=0
wait "$run" || status=$?
took=$(($(date +%s) - started))
[ "$took" -lt 20 ] || fail "Ctrl-C waited for the writer ($took s)"
lines=$(tail -n +4 out.txt | tr -d '\r')
[ "$lines" = "a.map backed up to got.bin" ] || fail "lines not those of a run stopped at the pipe"
leftovers=$(find . -maxdepth 1 -name '.q*')
[ -z "$leftovers" ] || fail "temporary files left: $leftovers"
echo "streams by any name waited for nothing made, and Ctrl-C ended their read"
