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
#  3. Devices that never speak: aux.map (AUX, which Wine serves as a
#     character device that gives nothing) and COM9.map with a writer that
#     stays silent. The copy before it is said; another run in the folder
#     is not held by its read; Ctrl-C ends the read at once.
#  4. A pipe at -out whose reader never reads: Ctrl-C ends the write that
#     waits on it at once, and the copy goes unsaid.
#  5. A source rewritten while it is written into a pipe at -out, its
#     reader holding off until then: what went down the pipe cannot be
#     taken back, so the copy fails, whether the rewrite made it longer,
#     kept its size, or kept its size and put its write time back (its
#     change time tells); not rewritten, it is backed up.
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

# The program's own process, started with COMMAND, once FILE (out.txt
# unless given) holds LINE.
program_past() {
  local line=$1 command=$2 file=${3:-out.txt} found
  for _ in $(seq 1 1000); do
    if grep -q "$line" "$file" 2>/dev/null; then
      found=$(pgrep -f "^$command" || true)
      [ -n "$found" ] && { echo "$found"; return; }
    fi
    sleep 0.01
  done
}

# Whether the run RUN ends soon after Ctrl-C: a read or a write that Ctrl-C
# does not end would last as long as the other end waits.
ends_at_stop() {
  for _ in $(seq 1 2000); do
    kill -0 "$1" 2>/dev/null || return 0
    sleep 0.01
  done
  return 1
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

# 2. The writer waits 30 s; Ctrl-C once the run reads the pipe.
started=$(date +%s)
"$runner" "$prefix" "Z:$slow_pipe" qs2.map 30000 "$windows_quolt" -out got.bin \
  a.map //./pipe/qs2.map >out.txt 2>served.txt &
run=$!
program=$(program_past "a.map backed up to got.bin" "$windows_quolt -out got.bin")
for _ in $(seq 1 1000); do
  grep -q "connected" served.txt && break
  sleep 0.01
done
grep -q "connected" served.txt || program=""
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
# 3. Each device read until Ctrl-C, another run meanwhile.
printf second >b.map
(exec 3<>com9.fifo && sleep 600) &
silent=$!
trap 'kill "$silent" 2>/dev/null || true; rm -f "$prefix/dosdevices/com9"' EXIT
for device in aux.map COM9.map; do
  rm -f a0001.map b0001.map out.txt
  "$runner" "$prefix" "$windows_quolt" a.map "$device" >out.txt 2>/dev/null &
  run=$!
  program=$(program_past "a.map backed up to a0001.map" "$windows_quolt a.map $device")
  [ -n "$program" ] || { kill "$run" 2>/dev/null || true; fail "$device: a.map was held behind it"; }
  # Its read holds no turn: the other run neither waits nor fails.
  "$runner" "$prefix" "$windows_quolt" b.map >other.txt 2>/dev/null || true
  other=$(tail -n +4 other.txt | tr -d '\r')
  if [ "$other" != "b.map backed up to b0001.map"$'\n\n'"Process complete." ]; then
    kill "$run" "$program" 2>/dev/null || true
    cat other.txt >&2
    fail "$device: another run was held"
  fi
  kill -0 "$run" 2>/dev/null || fail "$device: the run ended before Ctrl-C"
  kill -INT "$program"
  if ! ends_at_stop "$run"; then
    kill "$run" "$program" 2>/dev/null || true
    fail "$device: Ctrl-C did not end its read"
  fi
  status=0
  wait "$run" || status=$?
  [ "$status" -eq $((0xC000013A & 0xff)) ] || fail "$device: status $status"
  lines=$(tail -n +4 out.txt | tr -d '\r')
  [ "$lines" = "a.map backed up to a0001.map" ] || fail "$device: lines not those of a run stopped at it"
  leftovers=$(find . -maxdepth 1 -name '.q*')
  [ -z "$leftovers" ] || fail "$device: temporary files left: $leftovers"
done

# 4. More than the pipe holds, so the run waits in its write.
head -c $((1 << 20)) /dev/zero >big.map
rm -f out.txt served.txt
"$runner" "$prefix" "Z:$slow_pipe" --take got.bin qs4.map 600000 \
  "$windows_quolt" -out //./pipe/qs4.map big.map >out.txt 2>served.txt &
run=$!
program=$(program_past "written into" "$windows_quolt -out //./pipe/qs4.map" served.txt)
[ -n "$program" ] || { kill "$run" 2>/dev/null || true; fail "the run never wrote into the pipe"; }
kill -INT "$program"
if ! ends_at_stop "$run"; then
  kill "$program" 2>/dev/null || true
  wait "$run" || true
  fail "Ctrl-C did not end the write into the pipe"
fi
status=0
wait "$run" || status=$?
[ "$status" -eq $((0xC000013A & 0xff)) ] || fail "pipe at -out: status $status"
[ -z "$(tail -n +4 out.txt | tr -d '\r')" ] || fail "a line for the copy stopped in its write"

# 5. The reader reads once the file go is there.
for rewrite in longer same-size same-time ""; do
  head -c $((1 << 20)) /dev/zero >big.map
  touch -r big.map stamp
  rm -f go got.bin out.txt served.txt
  "$runner" "$prefix" "Z:$slow_pipe" --take got.bin --until go qs5.map 600000 \
    "$windows_quolt" -out //./pipe/qs5.map big.map >out.txt 2>served.txt &
  run=$!
  program=$(program_past "written into" "$windows_quolt -out //./pipe/qs5.map" served.txt)
  [ -n "$program" ] || { kill "$run" 2>/dev/null || true; fail "the run never wrote into the pipe"; }
  case $rewrite in
  longer) printf more >>big.map ;;
  same-size | same-time)
    printf more | dd of=big.map conv=notrunc status=none
    [ "$rewrite" = same-size ] || touch -m -r stamp big.map
    ;;
  esac
  touch go
  wait "$run" || fail "the run failed"
  if [ -n "$rewrite" ]; then
    expected="Error: file backup from big.map to //./pipe/qs5.map failed"
    grep -q "^quolt: //./pipe/qs5.map: " served.txt || fail "no reason given at the pipe"
  else
    expected="big.map backed up to //./pipe/qs5.map"
    cmp -s big.map got.bin || fail "the pipe did not get big.map"
  fi
  lines=$(tail -n +4 out.txt | tr -d '\r')
  [ "$lines" = "$expected"$'\n\n'"Process complete." ] ||
    fail "rewritten: ${rewrite:-no}: lines other than: $expected"
done

echo "streams by any name waited for nothing made, Ctrl-C ended their read and a write into a pipe, and a pipe got no torn copy"
