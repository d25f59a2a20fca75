#!/usr/bin/env bash
# Installs under a DESTDIR and a prefix with a space and Japanese in them, checks the layout, then
# runs the installed command under a private X server: the question it poses must show its
# picture, and Exit must end the program with status 0.
#
#   installed_program_test.sh CMAKE BUILD_DIR PICTURE_DIR DESKTOP_ID
# shellcheck disable=SC2154  # scratch, window and box: set by name (printf -v) in helpers
set -euo pipefail
cmake_command=$1 build_dir=$2 picture_dir=$3 desktop_id=$4
source "$(dirname "$0")/../common.sh"
need Xvfb xvfb
need xdotool xdotool
need xprop x11-utils

make_scratch scratch
install_into "$cmake_command" "$build_dir" "$scratch" "/opt/ギター tavik"
prefix="$scratch/root/opt/ギター tavik"

# --- layout ---
program="$prefix/libexec/guitar-tavik/guitar-tavik"
[ -f "$program" ] && [ ! -L "$program" ] && [ -x "$program" ] || fail "no program at $program"
[ -L "$prefix/bin/guitar-tavik" ] || fail "bin/guitar-tavik is not a symbolic link"
link_target=$(readlink "$prefix/bin/guitar-tavik")
[ "$link_target" = ../libexec/guitar-tavik/guitar-tavik ] || fail "bin/guitar-tavik -> $link_target"
[ "$(readlink -f "$prefix/bin/guitar-tavik")" = "$(readlink -f "$program")" ] ||
  fail "bin/guitar-tavik does not lead to the program"
# The program loads its sound module from its own folder.
[ -f "$prefix/libexec/guitar-tavik/guitar-tavik-sound.so" ] || fail "no sound module beside the program"
[ -f "$prefix/libexec/guitar-tavik/guitar-tavik-listen.so" ] ||
  fail "no listening module beside the program"
# The installed pictures are exactly the ones the build drew.
diff <(cd "$picture_dir" && ls -- *.gif) <(cd "$prefix/libexec/guitar-tavik/DAT" && ls -- *.gif) ||
  fail "DAT differs from the built pictures"
for file in "share/applications/$desktop_id.desktop" "share/metainfo/$desktop_id.metainfo.xml" \
  "share/icons/hicolor/scalable/apps/$desktop_id.svg" share/man/man1/guitar-tavik.1.gz \
  share/man/man1/guitar-tavik-hear.1.gz; do
  [ -s "$prefix/$file" ] || fail "missing $file"
done
for side in ${TAVIK_ICON_SIDES:?the icon sizes, from the build}; do
  png="$prefix/share/icons/hicolor/${side}x$side/apps/$desktop_id.png"
  [ -s "$png" ] || fail "missing ${side}x$side icon"
  # Width and height are the big-endian words at bytes 16 and 20 of a PNG.
  read -r width height < <(od -An -tu4 --endian=big -j16 -N8 "$png")
  [ "$width $height" = "$side $side" ] || fail "${side}x$side icon is ${width}x$height"
done

# --- a run under X ---
work="$scratch/run"
mkdir -p "$work/home"
mkdir -m 700 "$work/runtime"

start_xvfb "$work"

# Silent and self-contained: no sound server, no session bus (with none set, libdbus would try
# to start one, and leaks doing so), a home of its own, the X11 plugin whatever the caller's
# QT_QPA_PLATFORM; started from elsewhere, through PATH, as a user's shell would.
(
  cd "$work"
  unset WAYLAND_DISPLAY SESSION_MANAGER
  export PATH="$prefix/bin:$PATH" HOME="$work/home" XDG_RUNTIME_DIR="$work/runtime"
  export PULSE_SERVER="unix:$work/no-sound-server" DBUS_SESSION_BUS_ADDRESS="unix:path=$work/no-bus"
  export QT_QPA_PLATFORM=xcb
  exec timeout 60 guitar-tavik
) 2>"$work/stderr" &
program_pid=$!
stop_program() { kill "$program_pid" 2>/dev/null && wait "$program_pid" 2>/dev/null; }
cleanup_hooks=(stop_program "${cleanup_hooks[@]}")
show_stderr() {
  echo "--- program's stderr ---" >&2
  cat "$work/stderr" >&2
}

window_of() {  # title pattern; prints the visible window ids that match
  xdotool search --onlyvisible --name "$1" 2>/dev/null || true
}
wait_for_window() {  # variable name, title pattern, what
  local id
  id=$(timeout 20 xdotool search --sync --onlyvisible --name "$2" 2>/dev/null | head -n1) ||
    { show_stderr; fail "no $3 window appeared"; }
  printf -v "$1" '%s' "$id"
}
press_return_in() {  # window id
  xdotool windowfocus --sync "$1" key Return
}
main_title='^Guitar Tavik ver'
box_title='^Guitar Tavik$'

wait_for_window window "$main_title" main
# Every window carries the program's icon, also the report shown after the main window closed.
icon_of() { xprop -id "$1" -notype _NET_WM_ICON | md5sum; }
main_icon=$(icon_of "$window")
expect_icon() {  # window id, what
  [ "$(icon_of "$1")" = "$main_icon" ] || fail "the $2 box does not carry the program's icon"
}
# The menu groups the window with its entry by WM_CLASS.
wm_class=$(sed -n 's/^StartupWMClass=//p' "$prefix/share/applications/$desktop_id.desktop")
# xprop, not xdotool search --class: that one ignores case, and menus do not.
window_class=$(xprop -id "$window" WM_CLASS | sed -n 's/.*", "\(.*\)"$/\1/p')
[ "$window_class" = "$wm_class" ] ||
  fail "the window's WM_CLASS class is '$window_class', StartupWMClass is '$wm_class'"

# OK poses the first question, which shows DEL.gif from DAT. Without it the program would open
# a message box and write "cannot load picture" on stderr.
xdotool mousemove --window "$window" 112 328 click 1
sleep 1
kill -0 "$program_pid" 2>/dev/null || { show_stderr; fail "the program ended after OK"; }
if grep -q "cannot load picture" "$work/stderr" || [ -n "$(window_of "$box_title")" ]; then
  show_stderr
  fail "the picture of the question did not load"
fi

# Exit with nothing judged: "Really?", the window closes, then the rate.
xdotool mousemove --window "$window" 408 76 click 1
wait_for_window box "$box_title" "Really?"
expect_icon "$box" "Really?"
press_return_in "$box"
for _ in $(seq 100); do
  [ -z "$(window_of "$main_title")" ] && break
  sleep 0.1
done
[ -z "$(window_of "$main_title")" ] || fail "the main window stayed open after Really?"
wait_for_window box "$box_title" "accuracy rate"
expect_icon "$box" "accuracy rate"
press_return_in "$box"

status=0
wait "$program_pid" || status=$?
cleanup_hooks=("${cleanup_hooks[@]:1}")
[ "$status" -eq 0 ] || { show_stderr; fail "the program exited with status $status"; }
! grep -q "cannot load picture" "$work/stderr" || { show_stderr; fail "a picture failed to load"; }
# Silent for want of a sound server, not for want of the module found through bin/'s link.
! grep -q "sound module" "$work/stderr" || { show_stderr; fail "the sound module did not load"; }
echo "installed program ran from $prefix/bin"
