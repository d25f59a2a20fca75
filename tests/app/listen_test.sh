#!/usr/bin/env bash
# Listen mode as a user meets it. Through a private PulseAudio whose default source is the
# monitor of a null sink: a rendered A5 played into the sink while the question on A waits is
# named on the line, the capture stream exists only while the question waits, and the chord of
# the verdict is never heard. Without any way to capture: the line says so, one stderr line says
# why (once, not once per question), and the drill goes on. Without the listening module: every
# question says that listening is not available, and the input is never opened.
#
#   listen_test.sh GUITAR_TAVIK WRITE_CASE
set -euo pipefail
program=$1
write_case=$2
source "$(dirname "$0")/../common.sh"

work=""
listening_session work "$write_case"

start() {  # stderr file, extra environment...
  local log=$1
  shift
  start_program "$work" "$log" "$@" -- "${run_program:-$program}" --listen
}
recordings() { pactl list short source-outputs | wc -l; }

# --- through the sound server ---
start "$work/heard.err"
[ "$(recordings)" -eq 0 ] || fail "a recording stream is open before any question"
click_ok # the question on A
wait_for_line "$work/heard.err" "recording from listen.monitor" "no recording stream opened"
[ "$(recordings)" -eq 1 ] || fail "not one recording stream while the question waits"
paplay --device=listen "$work/a5.wav"
wait_for_line "$work/heard.err" "listening line: 聞こえたコード：A5 ✓$" "the A5 played was not named"
click_ok # the verdict: the line is cleared, the stream closes before the chord sounds
wait_for_line "$work/heard.err" "microphone closed" "the recording did not stop at the verdict"
wait_for_line "$work/heard.err" "listening line: $" "the line kept the answer after the verdict"
lines_at_verdict=$(grep -c "listening line: " "$work/heard.err")
for _ in $(seq 50); do
  [ "$(recordings)" -eq 0 ] && break
  sleep 0.1
done
[ "$(recordings)" -eq 0 ] || fail "the recording stream stayed open after the verdict"
sleep 1.5 # the chord's hold, and more: it sounds into the very sink the recording listened to
[ "$(grep -c "listening line: " "$work/heard.err")" -eq "$lines_at_verdict" ] ||
  fail "the line changed after the verdict: $(grep "listening line: " "$work/heard.err")"
kill -0 "$program_pid" || fail "the program ended"
stop_program || true

# --- no way to capture: no sound server, and an ALSA without a default device ---
: >"$work/alsa.conf"
start "$work/none.err" PULSE_SERVER="unix:$work/no-sound-server" ALSA_CONFIG_PATH="$work/alsa.conf"
click_ok
wait_for_line "$work/none.err" "listening line: マイクが使えません$" "the line does not say so"
click_ok
click_ok # the next question tries again, and the drill goes on
sleep 1.5
kill -0 "$program_pid" || { cat "$work/none.err" >&2; fail "the program ended"; }
failures=$(grep -c "^guitar-tavik: cannot listen: " "$work/none.err" || true)
[ "$failures" -eq 1 ] || { cat "$work/none.err" >&2; fail "$failures stderr lines on the failure, not 1"; }
grep -q "^guitar-tavik: cannot listen: no answer from the sound server" "$work/none.err" ||
  fail "the stderr line does not say why: $(grep "cannot listen" "$work/none.err")"
stop_program || true

# --- no listening module: a copy of the program with its pictures and sound module only ---
mkdir "$work/program"
cp "$program" "$(dirname "$program")/guitar-tavik-sound.so" "$work/program/"
cp -r "$(dirname "$program")/DAT" "$work/program/"
run_program=$work/program/$(basename "$program")
start "$work/nohearing.err"
for question in 1 2; do
  mark=$(grep -c "listening line: 聞き取り機能が使えません$" "$work/nohearing.err" || true)
  click_ok # a question
  for _ in $(seq 50); do
    [ "$(grep -c "listening line: 聞き取り機能が使えません$" "$work/nohearing.err" || true)" -gt "$mark" ] && break
    sleep 0.1
  done
  [ "$(grep -c "listening line: 聞き取り機能が使えません$" "$work/nohearing.err" || true)" -gt "$mark" ] ||
    { cat "$work/nohearing.err" >&2; fail "question $question: the line does not say that listening is not available"; }
  [ "$(recordings)" -eq 0 ] || fail "question $question: the input was opened with nothing to feed"
  click_ok # its verdict
  sleep 1.3
done
grep -q "recording from\|microphone open" "$work/nohearing.err" && fail "the input was opened"
grep -q "^guitar-tavik: listening is not available: the listening module .*guitar-tavik-listen.so could not be loaded (file not found); reinstall Guitar Tavik" \
  "$work/nohearing.err" || { cat "$work/nohearing.err" >&2; fail "no stderr line says why listening is not available"; }
echo "without the listening module: every question says so, the input never opened"
