#!/usr/bin/env bash
# zero_serial_volumes.sh WORK RUNNER PREFIX TESTS: the ZeroSerialVolumes
# tests of TESTS, run under Wine with two tmpfs mounted at WORK/m1 and
# WORK/m2, and m1 again at WORK/m3, a second way to its folders. Wine gives
# every tmpfs the serial number 0, and two fresh ones number their files
# alike. Mounting needs root.
set -euo pipefail
work=$1
shift
if [ "$(id -u)" -ne 0 ]; then
  echo "skipped: mounting two tmpfs needs root"
  exit 0
fi
mkdir -p "$work/m1" "$work/m2" "$work/m3"
mounted=()
cleanup() {
  for ((i = ${#mounted[@]} - 1; i >= 0; i--)); do
    umount "${mounted[i]}" || true
  done
}
trap cleanup EXIT
for volume in "$work/m1" "$work/m2"; do
  if ! mount -t tmpfs -o size=16m quolt-zero-serial "$volume"; then
    echo "skipped: this machine lets no tmpfs be mounted"
    exit 0
  fi
  mounted+=("$volume")
done
if ! mount --bind "$work/m1" "$work/m3"; then
  echo "skipped: this machine lets no folder be bound to a second place"
  exit 0
fi
mounted+=("$work/m3")
windows() { printf 'Z:%s' "$1" | tr / '\\'; }
QUOLT_ZERO_SERIAL_VOLUMES="$(windows "$work/m1");$(windows "$work/m2");$(windows "$work/m3")"
export QUOLT_ZERO_SERIAL_VOLUMES
"$@" --gtest_filter='ZeroSerialVolumes.*'
