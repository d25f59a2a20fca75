#!/usr/bin/env bash
# With no Japanese face installed the real program says so in one stderr line that names the
# packages to install, and the drill still runs; with the system's faces it says nothing of it.
#
#   no_japanese_font_test.sh PROGRAM
# shellcheck disable=SC2154  # work: set by name (printf -v) in helpers
set -euo pipefail
program=$1
source "$(dirname "$0")/../common.sh"

make_scratch work
mkdir -m 700 "$work/runtime" "$work/fonts"
export XDG_RUNTIME_DIR="$work/runtime" HOME="$work" GUITAR_TAVIK_DEBUG=1 QT_QPA_PLATFORM=offscreen
export PULSE_SERVER="unix:$work/no-sound-server" DBUS_SESSION_BUS_ADDRESS="unix:path=$work/no-bus"
# A fontconfig set-up whose only font folder is empty: a system without any face.
cat >"$work/fonts.conf" <<CONF
<?xml version="1.0"?>
<!DOCTYPE fontconfig SYSTEM "fonts.dtd">
<fontconfig><dir>$work/fonts</dir><cachedir>$work/font-cache</cachedir></fontconfig>
CONF

run() {  # case name, extra environment...
  local name=$1 status=0
  shift
  env "$@" timeout 60 "$program" 2>"$work/stderr" &
  local pid=$!
  # Start-up is over once the sound layer has reported its output (or that there is none).
  for _ in $(seq 200); do
    grep -q "MIDI output" "$work/stderr" 2>/dev/null && break
    sleep 0.05
  done
  kill -0 "$pid" 2>/dev/null || { cat "$work/stderr" >&2; fail "$name: the program ended"; }
  kill -TERM "$pid"
  wait "$pid" || status=$?
  [ "$status" -eq 143 ] || { cat "$work/stderr" >&2; fail "$name: status $status, not 143"; }
  font_lines=$(grep -c "Japanese font" "$work/stderr" || true)
}

run "no Japanese face" FONTCONFIG_FILE="$work/fonts.conf"
[ "$font_lines" -eq 1 ] || { cat "$work/stderr" >&2; fail "no Japanese face: $font_lines font lines"; }
line=$(grep "Japanese font" "$work/stderr")
for package in fonts-noto-cjk fonts-ipafont-gothic; do
  grep -q "$package" <<<"$line" || fail "the line does not name $package: $line"
done
echo "no Japanese face: $line"

run "system faces"
[ "$font_lines" -eq 0 ] || { cat "$work/stderr" >&2; fail "system faces: a font line"; }
echo "system faces: no font line"
