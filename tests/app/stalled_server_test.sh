#!/usr/bin/env bash
# A sound server reached only through ALSA's pulse plugin (the program's own PulseAudio client
# finds none) and stopped with SIGSTOP after a chord: SIGTERM still ends the program within 2 s,
# with and without --listen; in listen mode a question posed meanwhile says why the capture did
# not open.
#
#   stalled_server_test.sh GUITAR_TAVIK
set -euo pipefail
program=$1
source "$(dirname "$0")/../common.sh"
need xdotool xdotool
need pactl pulseaudio-utils
[ -e /usr/lib/x86_64-linux-gnu/alsa-lib/libasound_module_pcm_pulse.so ] ||
  [ -n "$(find /usr/lib -name libasound_module_pcm_pulse.so -print -quit)" ] ||
  fail "ALSA's pulse plugin not found: install the Debian package libasound2-plugins"

work=""
private_session work
start_xvfb "$work"
start_pulseaudio "$work" speakers
server=$PULSE_SERVER
printf 'pcm.!default { type pulse server "%s" }\nctl.!default { type pulse server "%s" }\n' \
  "$server" "$server" >"$HOME/.asoundrc"
export PULSE_SERVER="unix:$work/no-sound-server"
thaw() { kill -CONT "$pulse_pid" 2>/dev/null || true; }
cleanup_hooks=(thaw "${cleanup_hooks[@]}")


for mode in plain --listen; do
  args=()
  [ "$mode" = plain ] || args=(--listen)
  QT_QPA_PLATFORM=xcb timeout 60 "$program" "${args[@]}" 2>"$work/stderr" &
  program_pid=$!
  window=$(timeout 20 xdotool search --sync --onlyvisible --name '^Guitar Tavik ver' | head -n1) ||
    { cat "$work/stderr" >&2; fail "$mode: no window appeared"; }
  wait_for_line "$work/stderr" "plays .* through alsa" "$mode: the synthesizer did not play through ALSA"
  click_ok # the question
  [ "$mode" = plain ] ||
    wait_for_line "$work/stderr" "recording from ALSA's default capture device" "$mode: no capture through ALSA"
  click_ok # the verdict: the chord sounds through the pulse plugin
  sleep 0.5
  kill -STOP "$pulse_pid"
  if [ "$mode" != plain ]; then
    sleep 1.5
    click_ok # a question while the server is stopped: the capture's open is given up on
    wait_for_line "$work/stderr" "ALSA's default capture device did not open in time" \
      "$mode: the capture's open was not given up on"
    wait_for_line "$work/stderr" "listening line: マイクが使えません$" "$mode: the line does not say so"
    wait_for_line "$work/stderr" "^guitar-tavik: cannot listen: " "$mode: no stderr line says why"
  else
    sleep 1
  fi
  started=$(date +%s%N)
  kill -TERM "$program_pid"
  status=0
  # Checked every 20 ms: tail's own second would round an end at 1.05 s up to 2 s.
  timeout 10 tail --pid="$program_pid" -s 0.02 -f /dev/null || true
  took=$((($(date +%s%N) - started) / 1000000))
  wait "$program_pid" || status=$?
  kill -CONT "$pulse_pid"
  [ "$status" -eq 143 ] || { cat "$work/stderr" >&2; fail "$mode: status $status, not 143"; }
  [ "$took" -le 2000 ] || { cat "$work/stderr" >&2; fail "$mode: ended $took ms after TERM"; }
  echo "$mode: SIGTERM with the server stopped: status 143 after $took ms"
  sleep 1
done
