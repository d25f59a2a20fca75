#!/usr/bin/env bash
# Under a window manager that draws a title bar, the real program's frame, not its client area,
# sits at the centre of the screen.
#
#   frame_centre_test.sh PROGRAM
# shellcheck disable=SC2154  # work: set by name (printf -v) in helpers
set -euo pipefail
program=$1
source "$(dirname "$0")/../common.sh"
need Xvfb xvfb
need xdotool xdotool
need xprop x11-utils
need xwininfo x11-utils
need openbox openbox

make_scratch work
mkdir -m 700 "$work/runtime"
export XDG_RUNTIME_DIR="$work/runtime" HOME="$work" XDG_CONFIG_HOME="$work/config"
export PULSE_SERVER="unix:$work/no-sound-server" DBUS_SESSION_BUS_ADDRESS="unix:path=$work/no-bus"
start_xvfb "$work"

start_openbox "$work"

QT_QPA_PLATFORM=xcb timeout -k 3 30 "$program" 2>"$work/stderr" &
program_pid=$!
stop_program() { kill "$program_pid" 2>/dev/null && wait "$program_pid" 2>/dev/null; }
cleanup_hooks+=(stop_program)
window=$(timeout 20 xdotool search --sync --onlyvisible --name '^Guitar Tavik ver' | head -n1) ||
  { cat "$work/stderr" >&2; fail "no window"; }

read -r screen_width screen_height < <(xwininfo -root | awk '/Width:/{w=$2} /Height:/{h=$2} END{print w, h}')
# The frame settles once the window manager has reported its extents and the window has moved.
for _ in $(seq 50); do
  read -r left right top bottom < <(xprop -id "$window" _NET_FRAME_EXTENTS | tr -d ',' |
    awk '/=/{print $3, $4, $5, $6}')
  read -r x y width height < <(xwininfo -id "$window" |
    awk '/Absolute upper-left X/{x=$4} /Absolute upper-left Y/{y=$4} /Width:/{w=$2} /Height:/{h=$2}
         END{print x, y, w, h}')
  # Twice the frame's centre minus the screen's size: within 1 of 0 when centred (odd sizes).
  dx=$((2 * (x - left) + left + width + right - screen_width))
  dy=$((2 * (y - top) + top + height + bottom - screen_height))
  [ "${top:-0}" -gt 0 ] && [ "${dx#-}" -le 1 ] && [ "${dy#-}" -le 1 ] && break
  sleep 0.1
done
[ "${top:-0}" -gt 0 ] || fail "openbox reported no title bar: _NET_FRAME_EXTENTS $left $right $top $bottom"
if [ "${dx#-}" -gt 1 ] || [ "${dy#-}" -gt 1 ]; then
  fail "frame not centred: client $x,$y ${width}x$height, extents $left $right $top $bottom, screen ${screen_width}x$screen_height"
fi
echo "frame centred: client $x,$y ${width}x$height, extents $left $right $top $bottom on ${screen_width}x$screen_height"
