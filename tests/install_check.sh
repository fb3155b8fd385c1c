#!/usr/bin/env bash
# Installs a build of the project into a prefix for real and into the same
# prefix staged under DESTDIR, in either order, then undoes each: every
# uninstall removes what the install with its DESTDIR wrote and made, and
# leaves the other install whole. A build folder of its own keeps the
# records of the installs a user made from the tested one out of reach.
# Usage: install_check.sh SOURCE WORK GENERATOR COMPILER
set -euo pipefail
source_dir=$1
work=$2
rm -rf "$work"
mkdir -p "$work"
build=$work/build
cmake -S "$source_dir" -B "$build" -G "$3" -DCMAKE_CXX_COMPILER="$4" \
  -DQUOLT_BUILD_TESTS=OFF -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$build" --target quolt >/dev/null

failures=0
fail() {
  echo "FAILED ($case_name): $*"
  failures=$((failures + 1))
}

installed=(bin/quolt share/man/man1/quolt.1.gz share/doc/quolt/README.md
  share/doc/quolt/copyright share/doc/quolt/changelog.gz)

# expect_install ROOT present|absent: ROOT is the prefix as written to.
expect_install() {
  local root=$1 state=$2 file
  for file in "${installed[@]}"; do
    if [ "$state" = present ] && [ ! -f "$root/$file" ]; then
      fail "$root/$file is missing"
    elif [ "$state" = absent ] && [ -e "$root/$file" ]; then
      fail "$root/$file is still there"
    fi
  done
}

install_as() {
  DESTDIR=$1 cmake --install "$build" --prefix "$prefix" >/dev/null
}
uninstall_as() {
  DESTDIR=$1 cmake --build "$build" --target uninstall >/dev/null
}

# Each case: which install is made first, which is undone first.
while read -r case_name first undone_first; do
  prefix=$work/$case_name/prefix
  stage=$work/$case_name/stage
  # A folder that was there before the installs stays after them.
  mkdir -p "$prefix/share/man"
  declare -A destdir=([real]="" [staged]="$stage")
  declare -A root=([real]="$prefix" [staged]="$stage$prefix")
  if [ "$first" = real ]; then second=staged; else second=real; fi
  if [ "$undone_first" = real ]; then other=staged; else other=real; fi
  install_as "${destdir[$first]}"
  install_as "${destdir[$second]}"
  expect_install "${root[real]}" present
  expect_install "${root[staged]}" present

  uninstall_as "${destdir[$undone_first]}"
  expect_install "${root[$undone_first]}" absent
  expect_install "${root[$other]}" present

  uninstall_as "${destdir[$other]}"
  expect_install "${root[$other]}" absent
  [ -d "$prefix/share/man" ] || fail "the folder that was there is gone"
  [ ! -e "$prefix/bin" ] || fail "$prefix/bin, which the install made, stays"
  [ ! -e "$stage" ] || fail "$stage, which the staged install made, stays"
  # Nothing is left to undo, and trying says so and changes nothing.
  if uninstall_as "${destdir[$other]}" 2>/dev/null; then
    fail "a second uninstall found something to undo"
  fi
done <<'CASES'
real-then-staged-undo-staged real   staged
real-then-staged-undo-real   real   real
staged-then-real-undo-staged staged staged
staged-then-real-undo-real   staged real
CASES

if [ "$failures" -ne 0 ]; then
  echo "$failures check(s) failed"
  exit 1
fi
echo "every uninstall removed its own install and only that"
