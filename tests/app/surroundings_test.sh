#!/usr/bin/env bash
# The real program started in poor surroundings: standard streams closed or a pipe nobody reads,
# no display at all. It runs on where it can, and says in one line why where it cannot.
#
#   surroundings_test.sh PROGRAM
# shellcheck disable=SC2154  # work: set by name (printf -v) in helpers
set -euo pipefail
program=$1
source "$(dirname "$0")/../common.sh"
need Xvfb xvfb
need xdotool xdotool

# No sound server: the program writes its "no sound" line while the window shows.
private_session work

# No display: one line naming what was tried, status 1, no abort.
unused_display=":$((200 + RANDOM % 100))"
while [ -e "/tmp/.X11-unix/X${unused_display#:}" ]; do unused_display=":$((${unused_display#:} + 1))"; done
for display in "" "$unused_display" "garbage::"; do
  status=0
  if [ -z "$display" ]; then
    env -u DISPLAY -u XDG_SESSION_TYPE QT_QPA_PLATFORM= timeout 20 "$program" 2>"$work/stderr" || status=$?
  else
    env -u XDG_SESSION_TYPE DISPLAY="$display" QT_QPA_PLATFORM= timeout 20 "$program" 2>"$work/stderr" || status=$?
  fi
  [ "$status" -eq 1 ] || { cat "$work/stderr" >&2; fail "DISPLAY '$display': status $status, not 1"; }
  [ "$(wc -l <"$work/stderr")" -eq 1 ] || { cat "$work/stderr" >&2; fail "DISPLAY '$display': not one line"; }
  grep -q "no display could be opened" "$work/stderr" || { cat "$work/stderr" >&2; fail "DISPLAY '$display': no reason"; }
  [ -z "$display" ] || grep -qF "\"$display\"" "$work/stderr" || { cat "$work/stderr" >&2; fail "DISPLAY '$display' not named"; }
  echo "DISPLAY '$display': $(cat "$work/stderr")"
done

# The offscreen platform needs no display and is not held back by the check.
env -u DISPLAY QT_QPA_PLATFORM=offscreen timeout 20 "$program" 2>"$work/stderr" &
pid=$!
for _ in $(seq 100); do
  grep -q "MIDI output" "$work/stderr" 2>/dev/null && break
  sleep 0.05
done
status=0
kill -TERM "$pid"
wait "$pid" || status=$?
[ "$status" -eq 143 ] || { cat "$work/stderr" >&2; fail "offscreen without DISPLAY: status $status"; }
echo "offscreen without DISPLAY: runs, status $status after TERM"

start_xvfb "$work"
wait_for_window() {  # title pattern
  timeout 20 xdotool search --sync --onlyvisible --name "$1" 2>/dev/null | head -n1 ||
    fail "no window '$1'"
}
# The window still takes clicks after the diagnostic was written (or dropped): a question, a
# verdict that sounds a chord, then "Exit" opens the report box; TERM then ends it as usual.
still_works() {  # what, pid
  local window status=0
  window=$(wait_for_window '^Guitar Tavik ver')
  sleep 1 # the sound module has tried the outputs and written its line by now
  kill -0 "$2" 2>/dev/null || { wait "$2" || status=$?; fail "$1: died, status $status"; }
  xdotool mousemove --window "$window" 112 328 click 1
  xdotool mousemove --window "$window" 112 328 click 1
  xdotool mousemove --window "$window" 408 76 click 1
  wait_for_window '^Guitar Tavik$' >/dev/null
  kill -TERM "$2"
  wait "$2" || status=$?
  [ "$status" -eq 143 ] || fail "$1: status $status, not 143"
  echo "$1: window worked, status $status after TERM"
}

# stderr closed: fd 2 must not become the X connection.
sh -c 'exec 2>&-; exec timeout 60 "$0"' "$program" &
still_works "stderr closed" $!

# stderr a pipe whose reader has gone: the write fails with EPIPE instead of killing the program.
exec {broken}> >(exit 0)
sleep 0.2
timeout 60 "$program" 1>&"$broken" 2>&"$broken" &
still_works "stderr a broken pipe" $!
exec {broken}>&-
