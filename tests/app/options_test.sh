#!/usr/bin/env bash
# The command line as GNU programs answer it: --help and --version on standard output with exit
# status 0 and no window; anything else one line on what was wrong and a usage line on standard
# error, exit status 2.
#
#   options_test.sh GUITAR_TAVIK
set -euo pipefail
program=$1
source "$(dirname "$0")/../common.sh"

work=""
make_scratch work
# No display at all: these must answer before any window or sound is thought of.
export -n DISPLAY WAYLAND_DISPLAY
export QT_QPA_PLATFORM=xcb

run() {  # arguments...; sets status, fills out and err
  status=0
  timeout 20 "$program" "$@" >"$work/out" 2>"$work/err" || status=$?
}

run --help
[ "$status" -eq 0 ] || fail "--help: exit status $status"
head -n1 "$work/out" | grep -q '^Usage: guitar-tavik ' || fail "--help: $(cat "$work/out")"
for option in --listen --judge --help --version; do
  grep -q -- "^ *$option " "$work/out" || fail "--help does not describe $option"
done
[ ! -s "$work/err" ] || fail "--help wrote on stderr: $(cat "$work/err")"

run --version
[ "$status" -eq 0 ] || fail "--version: exit status $status"
[ "$(cat "$work/out")" = "guitar-tavik ${TAVIK_VERSION:?the version, from the build}" ] ||
  fail "--version: $(cat "$work/out")"

# The first of --help and --version answers, whatever follows.
run --version --bogus
[ "$status" -eq 0 ] && [ "$(cat "$work/out")" = "guitar-tavik $TAVIK_VERSION" ] ||
  fail "--version --bogus: status $status, $(cat "$work/out")"

for args in "--bogus" "--listen --bogus" "-l" "extra" "--listen=yes"; do
  # shellcheck disable=SC2086 # split on purpose: each case is a few words
  run $args
  [ "$status" -eq 2 ] || fail "'$args': exit status $status, not 2"
  [ ! -s "$work/out" ] || fail "'$args' wrote on stdout: $(cat "$work/out")"
  [ "$(wc -l <"$work/err")" -eq 2 ] || fail "'$args': stderr is not two lines: $(cat "$work/err")"
  head -n1 "$work/err" | grep -q "^guitar-tavik: .*'${args##* }'" ||
    fail "'$args': the first line does not name what was wrong: $(cat "$work/err")"
  sed -n 2p "$work/err" | grep -q '^Usage: guitar-tavik \[--listen\]' ||
    fail "'$args': no usage line: $(cat "$work/err")"
done
