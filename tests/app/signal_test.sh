#!/usr/bin/env bash
# SIGINT, SIGTERM and SIGHUP end the real program as the close box does: the MIDI port closed,
# exit status 128 + the signal, whether it is idle, holding a chord, showing a message box, or
# has clicks queued behind the chord it holds. The window destroyed from outside ends it too.
#
#   signal_test.sh PROGRAM
# shellcheck disable=SC2154  # work: set by name (printf -v) in helpers
set -euo pipefail
program=$1
source "$(dirname "$0")/../common.sh"
need Xvfb xvfb
need xdotool xdotool

private_session work

start() {  # platform
  QT_QPA_PLATFORM=$1 timeout 60 "$program" 2>"$work/stderr" &
  program_pid=$!
}
expect_end() {  # signal name, status, moment
  local status=0
  kill "-$1" "$program_pid"
  wait "$program_pid" || status=$?
  [ "$status" -eq "$2" ] || { cat "$work/stderr" >&2; fail "$1 $3: status $status, not $2"; }
  grep -q "MIDI port .* closed" "$work/stderr" || { cat "$work/stderr" >&2; fail "$1 $3: port not closed"; }
  echo "$1 $3: status $status, port closed"
}
wait_for_window() {  # title pattern
  timeout 20 xdotool search --sync --onlyvisible --name "$1" 2>/dev/null | head -n1 ||
    { cat "$work/stderr" >&2; fail "no window '$1'"; }
}

# Idle, on the offscreen platform: wait until start-up has opened the port, then signal.
for case in "INT 130" "TERM 143" "HUP 129"; do
  read -r name status <<<"$case"
  start offscreen
  for _ in $(seq 100); do
    grep -q "MIDI output" "$work/stderr" 2>/dev/null && break
    sleep 0.05
  done
  sleep 0.3
  expect_end "$name" "$status" idle
done

start_xvfb "$work"
# During the chord's one-second hold: the hold ends, the notes are released, then the port closes.
start xcb
window=$(wait_for_window '^Guitar Tavik ver')
xdotool mousemove --window "$window" 112 328 click 1 # the question
xdotool mousemove --window "$window" 112 328 click 1 # the verdict: the chord sounds
sleep 0.3
expect_end TERM 143 "during the hold"

# With "Really?" waiting for the user.
start xcb
window=$(wait_for_window '^Guitar Tavik ver')
xdotool mousemove --window "$window" 408 76 click 1
wait_for_window '^Guitar Tavik$' >/dev/null
expect_end TERM 143 "with a message box open"

# Forty clicks queued during a chord's hold: once TERM has arrived no further click is handled,
# so the program ends after the hold that is running, not after twenty more.
start xcb
window=$(wait_for_window '^Guitar Tavik ver')
xdotool mousemove --window "$window" 112 328 click 1
xdotool mousemove --window "$window" 112 328 click 1 # the verdict: the hold begins
xdotool click --repeat 40 --delay 1 1
started=$(date +%s%N)
expect_end TERM 143 "behind 40 queued clicks"
took=$((($(date +%s%N) - started) / 1000000))
[ "$took" -le 3000 ] || fail "TERM behind queued clicks took $took ms"
echo "  ended $took ms after TERM"

# The window destroyed by another X client, idle and during the hold: status 0, port closed.
for moment in idle "during the hold"; do
  start xcb
  window=$(wait_for_window '^Guitar Tavik ver')
  if [ "$moment" != idle ]; then
    xdotool mousemove --window "$window" 112 328 click 1
    xdotool mousemove --window "$window" 112 328 click 1
    sleep 0.3
  fi
  xdotool windowclose "$window"
  status=0
  timeout 10 tail --pid="$program_pid" -f /dev/null || fail "window destroyed $moment: still running"
  wait "$program_pid" || status=$?
  [ "$status" -eq 0 ] || { cat "$work/stderr" >&2; fail "window destroyed $moment: status $status"; }
  grep -q "MIDI port .* closed" "$work/stderr" || fail "window destroyed $moment: port not closed"
  echo "window destroyed $moment: status 0, port closed"
done
