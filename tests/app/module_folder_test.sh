#!/usr/bin/env bash
# The program loads its modules only from its own folder, found once at start-up. Started from a
# working folder holding libraries under the modules' names (each leaves a mark when loaded), it
# never loads them; after its file is replaced as a package upgrade does (a new file renamed over
# the running one) it still finds its listening module and hears; without /proc it says why it
# is silent and loads nothing from anywhere.
#
#   module_folder_test.sh GUITAR_TAVIK PLANTED_MODULE WRITE_CASE
# shellcheck disable=SC2154  # work: set by name (printf -v) in helpers
set -euo pipefail
program=$1
planted=$2
write_case=$3
source "$(dirname "$0")/../common.sh"
need Xvfb xvfb
need xdotool xdotool
need paplay pulseaudio-utils
need unshare util-linux

private_session work
start_xvfb "$work"
start_pulseaudio "$work" planted
"$write_case" "$work/a5.wav" power 45 52

# A copy of the build's program folder, and a working folder with the planted libraries.
folder=$work/program
mkdir "$folder" "$work/cwd"
cp "$program" "$(dirname "$program")"/guitar-tavik-{sound,listen}.so "$folder/"
cp -r "$(dirname "$program")/DAT" "$folder/"
cp "$planted" "$work/cwd/guitar-tavik-sound.so"
cp "$planted" "$work/cwd/guitar-tavik-listen.so"
copy=$folder/$(basename "$program")
export TAVIK_PLANTED_MARK=$work/mark QT_QPA_PLATFORM=xcb

stop_program() { kill "$program_pid" 2>/dev/null && wait "$program_pid" 2>/dev/null; }
cleanup_hooks=(stop_program "${cleanup_hooks[@]}")
no_mark() { [ ! -e "$work/mark" ] || fail "$1: a planted library was loaded: $(cat "$work/mark")"; }
start() {  # stderr file, command...
  local log=$1
  shift
  (cd "$work/cwd" && exec "$@") 2>"$log" &
  program_pid=$!
  window=$(timeout 20 xdotool search --sync --onlyvisible --name '^Guitar Tavik ver' | head -n1) ||
    { cat "$log" >&2; fail "no window appeared"; }
}

# --- from a working folder with planted modules, then upgraded while it runs ---
start "$work/upgrade.err" "$copy" --listen
wait_for_line "$work/upgrade.err" "sound module $folder/guitar-tavik-sound.so loaded" \
  "the sound module beside the program was not loaded"
cp "$copy" "$folder/.upgrade" && mv -f "$folder/.upgrade" "$copy"
[[ $(readlink "/proc/$program_pid/exe") == *" (deleted)" ]] || fail "the program's file was not replaced"
click_ok # the question on A: the listening module is loaded at the first block heard
wait_for_line "$work/upgrade.err" "listening module $folder/guitar-tavik-listen.so loaded" \
  "after the upgrade the listening module beside the program was not loaded"
paplay --device=planted "$work/a5.wav"
wait_for_line "$work/upgrade.err" "listening line: 聞こえたコード：A5 ✓$" "the A5 played was not named"
click_ok # the verdict: a chord through the sound module
sleep 1.2
kill -0 "$program_pid" || { cat "$work/upgrade.err" >&2; fail "the program ended"; }
stop_program || true
no_mark "started from the planted folder"
! grep -q "could not be loaded" "$work/upgrade.err" || { cat "$work/upgrade.err" >&2; fail "a module failed"; }
echo "planted modules in the working folder: not loaded; after the upgrade: listening heard A5"

# --- without /proc: silent, without listening, and the pictures say why ---
if ! unshare --mount true 2>/dev/null; then
  echo "no mount namespace may be made here: the case without /proc is not run"
  exit 0
fi
# shellcheck disable=SC2016  # $0 is the inner shell's: the program's path, passed after the script
start "$work/noproc.err" unshare --mount sh -c 'mount -t tmpfs none /proc && exec "$0" --listen' "$copy"
why="the program's own folder cannot be found (/proc/self/exe: No such file or directory); is /proc mounted?"
wait_for_line "$work/noproc.err" "^guitar-tavik: no sound: $why$" "no line says why the program is silent"
click_ok # the question: its picture cannot be found either, and the program says so
wait_for_line "$work/noproc.err" "cannot load picture .*the program's own folder cannot be found" \
  "the picture's failure does not say why"
stop_program || true
no_mark "without /proc"
[ "$(grep -c "^guitar-tavik: no sound: " "$work/noproc.err")" -eq 1 ] ||
  { cat "$work/noproc.err" >&2; fail "not one line on the silence"; }
echo "without /proc: one line says why, nothing loaded, the picture's failure says why"
