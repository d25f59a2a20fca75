#!/usr/bin/env bash
# A FIFO in place of the sound module (or anything else that would block a read for ever) leaves
# the real program silent, not stuck: one line names the module, a verdict still holds its second,
# and TERM, INT or HUP end it within 2 s, the port closed.
#
#   module_fifo_test.sh PROGRAM
# shellcheck disable=SC2154  # work: set by name (printf -v) in helpers
set -euo pipefail
program=$1
source "$(dirname "$0")/../common.sh"
need Xvfb xvfb
need xdotool xdotool

private_session work

# The program looks for its module and pictures beside itself: a copy of the build's, with a FIFO
# where the module would be.
mkdir "$work/program"
cp "$program" "$work/program/"
cp -r "$(dirname "$program")/DAT" "$work/program/"
mkfifo "$work/program/guitar-tavik-sound.so"
copy=$work/program/$(basename "$program")

start_xvfb "$work"
for case in "TERM 143" "INT 130" "HUP 129"; do
  read -r name status <<<"$case"
  QT_QPA_PLATFORM=xcb timeout 60 "$copy" 2>"$work/stderr" &
  pid=$!
  window=$(timeout 20 xdotool search --sync --onlyvisible --name '^Guitar Tavik ver' 2>/dev/null |
    head -n1) || { cat "$work/stderr" >&2; fail "no window"; }
  xdotool mousemove --window "$window" 112 328 click 1 # the question
  xdotool mousemove --window "$window" 112 328 click 1 # the verdict: a silent chord
  sleep 0.3
  kill "-$name" "$pid"
  # Within the bound, or the program is stuck: it is then killed so the test can say so.
  ended=0
  for _ in $(seq 20); do
    kill -0 "$pid" 2>/dev/null || { ended=1; break; }
    sleep 0.1
  done
  [ "$ended" -eq 1 ] || kill -KILL "$pid"
  got=0
  wait "$pid" || got=$?
  [ "$ended" -eq 1 ] || { cat "$work/stderr" >&2; fail "$name: still running 2 s after the signal"; }
  [ "$got" -eq "$status" ] || { cat "$work/stderr" >&2; fail "$name: status $got, not $status"; }
  grep -q "guitar-tavik-sound.so could not be loaded (not a regular file); reinstall Guitar Tavik" \
    "$work/stderr" || { cat "$work/stderr" >&2; fail "$name: the module's line is missing"; }
  grep -q "MIDI port .* closed" "$work/stderr" || { cat "$work/stderr" >&2; fail "$name: port not closed"; }
  echo "$name after a silent verdict: status $got within 2 s, module named, port closed"
done
