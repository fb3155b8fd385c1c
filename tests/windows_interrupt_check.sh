#!/usr/bin/env bash
# windows_interrupt_check.sh RUNNER PREFIX QUOLT HOLD_TURN WORK: Ctrl-C at
# the console. Wine hands a SIGINT of the program's process to its console
# handlers as CTRL_C_EVENT, as Windows does for Ctrl-C.
#  1. While quolt.exe reads the second of three files in one run: the
#     copies filled before it must be made and said, the one being read
#     dropped with its temporary file and unsaid, the third never begun.
#  2. While the run waits for a turn that another program holds: the wait
#     ends at once, not when the holder lets go or the bound is spent, and
#     the waiting copy goes unsaid.
#  3. As 1, over two folders, the third file's ring full: it must cost no
#     old backup.
# Each time the run must end as Ctrl-C ends a program.
set -euo pipefail
runner=$1 prefix=$2 quolt=$3 hold_turn=$4 work=$5
rm -rf "$work"
mkdir -p "$work"
cd "$work"
printf first >a.map
# Large enough that reading it takes a while under Wine.
head -c $((256 << 20)) /dev/zero >big.map
printf third >c.map

windows_quolt="Z:$quolt"

# Ctrl-C to the run RUN (its program started as COMMAND) once a temporary
# file in FOLDER grows, as it does while the large file WHAT is read;
# status is then how the run ended.
ctrl_c_while_reading() {
  local run=$1 command=$2 folder=$3 what=$4 reading="" program
  for _ in $(seq 1 3000); do
    if [ -n "$(find "$folder" -maxdepth 1 -name '.q*' -size +1M -print -quit)" ]; then
      reading=yes
      break
    fi
    sleep 0.01
  done
  program=$(pgrep -f "^$command" || true)
  if [ -z "$reading" ] || [ -z "$program" ]; then
    kill "$run" 2>/dev/null || true
    echo "the run was never seen reading $what" >&2
    exit 1
  fi
  kill -INT "$program"
  status=0
  wait "$run" || status=$?
}

"$runner" "$prefix" "$windows_quolt" a.map big.map c.map >out.txt 2>/dev/null &
run=$!

ctrl_c_while_reading "$run" "$windows_quolt a.map big.map" . big.map

fail() {
  echo "$*" >&2
  echo "printed:" >&2
  cat out.txt >&2
  exit 1
}
# STATUS_CONTROL_C_EXIT, as Wine hands its low byte on.
[ "$status" -eq $((0xC000013A & 0xff)) ] || fail "status $status"
lines=$(tail -n +4 out.txt | tr -d '\r')
a_line="a.map backed up to a0001.map"
big_line="big.map backed up to big0001.map"
# The signal may come once big.map is filled, which then lands too.
if [ "$lines" = "$a_line" ]; then
  [ ! -e big0001.map ] || fail "big0001.map made but not said"
elif [ "$lines" = "$a_line"$'\n'"$big_line" ]; then
  cmp -s big.map big0001.map || fail "big0001.map is not a copy"
else
  fail "lines not those of one run per file stopped at a file"
fi
[ "$(cat a0001.map)" = first ] || fail "a0001.map is not a copy"
[ ! -e c0001.map ] || fail "c.map was copied after the stop"
leftovers=$(find . -maxdepth 1 -name '.q*')
[ -z "$leftovers" ] || fail "temporary files left: $leftovers"
echo "Ctrl-C let the filled copies land and be said"

# 2. The holder keeps the turn for all of the run.
mkdir held
printf held >held/b.map
"$runner" "$prefix" "Z:$hold_turn" held/b.map "$windows_quolt" held/b.map \
  >out.txt 2>/dev/null &
run=$!
waiting="Waiting for another run to finish with the slots of held/b.map"
program=""
for _ in $(seq 1 1000); do
  if grep -qF "$waiting" out.txt 2>/dev/null; then
    program=$(pgrep -f "^$windows_quolt held/b.map" || true)
    break
  fi
  sleep 0.01
done
if [ -z "$program" ]; then
  kill "$run" 2>/dev/null || true
  fail "the run was never seen waiting for the turn"
fi
kill -INT "$program"
# Far below the wait's bound of half a minute.
for _ in $(seq 1 1000); do
  kill -0 "$run" 2>/dev/null || break
  sleep 0.01
done
if kill -0 "$run" 2>/dev/null; then
  kill "$program" "$run" 2>/dev/null || true
  fail "Ctrl-C left the run waiting for the turn"
fi
status=0
wait "$run" || status=$?
[ "$status" -eq $((0xC000013A & 0xff)) ] || fail "status $status"
[ "$(tail -n +4 out.txt | tr -d '\r')" = "$waiting" ] ||
  fail "lines other than the wait's"
[ -z "$(ls -A held | grep -vx b.map)" ] || fail "left in held: $(ls -A held)"
echo "Ctrl-C ended the wait for a held turn"

# 3. a\3.map's folder is a\1.map's: made in one turn with it, its copy would
# have replaced a\30001.map and deleted a\30002.map before b\2.map was
# read, though a run per file stopped at b\2.map never begins it.
rm -rf "$work"
mkdir -p "$work/a" "$work/b"
cd "$work"
printf one >a/1.map
head -c $((256 << 20)) /dev/zero >b/2.map
printf three >a/3.map
printf 'old 1' >a/30001.map
printf 'old 2' >a/30002.map
"$runner" "$prefix" "$windows_quolt" -max 2 'a\1.map' 'b\2.map' 'a\3.map' \
  >out.txt 2>/dev/null &
run=$!
ctrl_c_while_reading "$run" "$windows_quolt -max 2" b 'b\2.map'
[ "$status" -eq $((0xC000013A & 0xff)) ] || fail "status $status"
lines=$(tail -n +4 out.txt | tr -d '\r')
a_line='a\1.map backed up to a\10001.map'
b_line='b\2.map backed up to b\20001.map'
if [ "$lines" = "$a_line" ]; then
  [ ! -e b/20001.map ] || fail "b\20001.map made but not said"
elif [ "$lines" != "$a_line"$'\n'"$b_line" ]; then
  fail "lines not those of one run per file stopped at a file"
fi
[ "$(cat a/30001.map)" = 'old 1' ] || fail "a\30001.map was replaced"
[ "$(cat a/30002.map)" = 'old 2' ] || fail "a\30002.map was deleted"
[ "$(cat a/10001.map)" = one ] || fail "a\10001.map is not a copy"
leftovers=$(find . -name '.q*')
[ -z "$leftovers" ] || fail "temporary files left: $leftovers"
echo "Ctrl-C over two folders cost no old backup"
