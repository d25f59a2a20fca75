# Helpers for the tests that run the real program; sourced, not run.
# shellcheck shell=bash

fail() {
  echo "FAIL: $*" >&2
  exit 1
}

# A missing tool fails the test: a skip would hide that scripts/setup lacks a package.
need() {  # command, Debian package
  command -v "$1" >/dev/null ||
    fail "'$1' not found: install the Debian package $2 (scripts/setup --for-tests)"
}

# Waits up to 10 s for a line matching PATTERN in a program's stderr file; fails saying WHAT.
wait_for_line() {  # stderr file, pattern, what
  for _ in $(seq 100); do
    grep -q -- "$2" "$1" && return 0
    sleep 0.1
  done
  cat "$1" >&2
  fail "$3"
}
# Clicks the program's left drill button; $window is the window xdotool found.
# shellcheck disable=SC2154  # window: set by the test that found it
click_ok() { xdotool mousemove --window "$window" 112 328 click 1; }

# A throwaway folder whose path has a space and Japanese in it, removed when the script ends.
# Paths like this are where quoting in install rules goes wrong.
make_scratch() {  # variable name
  local dir
  dir=$(mktemp -d "${TMPDIR:-/tmp}/tavik install テスト.XXXXXX")
  scratch_dirs+=("$dir")
  printf -v "$1" '%s' "$dir"
}
scratch_dirs=()

# make_scratch, then a session of the program's own in that folder: runtime folder and home,
# debug notes on, and no sound server or session bus (a test that wants one starts its own).
private_session() {  # variable name
  make_scratch "$1"
  local dir=${!1}
  mkdir -m 700 "$dir/runtime"
  export XDG_RUNTIME_DIR="$dir/runtime" HOME="$dir" GUITAR_TAVIK_DEBUG=1
  export PULSE_SERVER="unix:$dir/no-sound-server" DBUS_SESSION_BUS_ADDRESS="unix:path=$dir/no-bus"
}
cleanup_hooks=()
cleanup() {
  local hook
  for hook in "${cleanup_hooks[@]}"; do "$hook" || true; done
  [ ${#scratch_dirs[@]} -eq 0 ] || rm -rf -- "${scratch_dirs[@]}"
}
trap cleanup EXIT

# The program in the background in a session of its own inside WORK (its home and runtime
# folder there, no session bus, debug notes on), on the X server and sound server the test
# started; its stderr to LOG. Sets program_pid and window; stop_program ends it.
start_program() {  # work folder, stderr file, [NAME=VALUE...] -- program and its options
  local work=$1 log=$2 environment=()
  shift 2
  while [ "$1" != -- ]; do
    environment+=("$1")
    shift
  done
  shift
  mkdir -p "$work/home"
  [ -d "$work/runtime" ] || mkdir -m 700 "$work/runtime"
  env -u WAYLAND_DISPLAY -u SESSION_MANAGER HOME="$work/home" XDG_RUNTIME_DIR="$work/runtime" \
    QT_QPA_PLATFORM=xcb DBUS_SESSION_BUS_ADDRESS="unix:path=$work/no-bus" GUITAR_TAVIK_DEBUG=1 \
    "${environment[@]}" timeout 90 "$@" 2>"$log" &
  program_pid=$!
  if [ ${#cleanup_hooks[@]} -eq 0 ] || [ "${cleanup_hooks[0]}" != stop_program ]; then
    cleanup_hooks=(stop_program "${cleanup_hooks[@]}")
  fi
  window=$(timeout 20 xdotool search --sync --onlyvisible --name '^Guitar Tavik ver' | head -n1) ||
    { cat "$log" >&2; fail "no window appeared"; }
}
stop_program() { kill "$program_pid" 2>/dev/null && wait "$program_pid" 2>/dev/null; }

# What a test of listening through the sound server starts from: a scratch folder (its path in
# the variable named), a private X server, a private PulseAudio whose default source is the
# monitor of the null sink "listen", and in the folder a5.wav, an A5 that WRITE_CASE rendered, to
# play into that sink.
listening_session() {  # variable name, write_case program
  need paplay pulseaudio-utils
  need xdotool xdotool
  make_scratch "$1"
  local dir=${!1}
  start_xvfb "$dir"
  start_pulseaudio "$dir" listen
  "$2" "$dir/a5.wav" power 45 52
}

# cmake --install into SCRATCH/root as DESTDIR.
install_into() {  # cmake, build folder, scratch folder, prefix
  DESTDIR=$3/root "$1" --install "$2" --prefix "$4" >"$3/install.log" 2>&1 ||
    { cat "$3/install.log" >&2; fail "cmake --install failed"; }
}

# A private X server on a free display; sets DISPLAY. Stopped when the script ends.
start_xvfb() {  # work folder
  mkdir -p "$1/display"
  # -displayfd makes the server pick a free display and write its number once it accepts clients.
  exec 3>"$1/display/number"
  Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp >"$1/xvfb.log" 2>&1 &
  xvfb_pid=$!
  exec 3>&-
  cleanup_hooks+=(stop_xvfb)
  for _ in $(seq 100); do
    [ -s "$1/display/number" ] && break
    kill -0 "$xvfb_pid" 2>/dev/null || { cat "$1/xvfb.log" >&2; fail "Xvfb did not start"; }
    sleep 0.1
  done
  [ -s "$1/display/number" ] || fail "Xvfb gave no display number"
  DISPLAY=":$(head -n1 "$1/display/number")"
  export DISPLAY
}
stop_xvfb() { kill "$xvfb_pid" 2>/dev/null && wait "$xvfb_pid" 2>/dev/null; }

# openbox on the private X server, a small window manager that draws title bars; waits until it
# manages the screen. Stopped when the script ends.
start_openbox() {  # work folder
  openbox >"$1/openbox.log" 2>&1 &
  wm_pid=$!
  cleanup_hooks+=(stop_openbox)
  for _ in $(seq 100); do
    xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q "window id" && return 0
    sleep 0.1
  done
  cat "$1/openbox.log" >&2
  fail "openbox did not start"
}
stop_openbox() { kill "$wm_pid" 2>/dev/null && wait "$wm_pid" 2>/dev/null; }

# A private PulseAudio whose only sink is a null sink named SINK, at 48 kHz; its monitor is the
# default source, so what is played into the sink is what a program records. Sets PULSE_SERVER
# (and PULSE_CLIENTCONFIG, which keeps clients from spawning another). Stopped when the script
# ends.
start_pulseaudio() {  # work folder, sink name
  # Module arguments are split at spaces, and a socket's path is short: the server's own folder
  # is a plain one.
  local runtime
  runtime=$(mktemp -d "${TMPDIR:-/tmp}/tavik-pulse.XXXXXX")
  scratch_dirs+=("$runtime")
  mkdir -p "$runtime/pulse" "$1/pulse-home"
  chmod 700 "$runtime" "$runtime/pulse"
  printf 'autospawn = no\n' >"$1/client.conf"
  # As root, PulseAudio runs in per-user mode only with --system=false; its own HOME and runtime
  # folder keep it from the machine's cookie, state and any desktop server.
  HOME=$1/pulse-home XDG_RUNTIME_DIR=$runtime PULSE_RUNTIME_PATH=$runtime/pulse \
    PULSE_STATE_PATH=$1/pulse-home/state \
    pulseaudio -n --daemonize=no --system=false --exit-idle-time=-1 --disallow-exit \
    --use-pid-file=false --log-target=file:"$1/pulseaudio.log" \
    --load="module-native-protocol-unix socket=$runtime/pulse/native auth-anonymous=1" \
    --load="module-null-sink sink_name=$2 rate=48000" >/dev/null 2>&1 &
  pulse_pid=$!
  cleanup_hooks+=(stop_pulseaudio)
  export PULSE_SERVER=unix:$runtime/pulse/native PULSE_CLIENTCONFIG=$1/client.conf
  for _ in $(seq 100); do
    pactl info >/dev/null 2>&1 && break
    sleep 0.1
  done
  pactl info >/dev/null 2>&1 || { cat "$1/pulseaudio.log" >&2; fail "PulseAudio did not start"; }
  pactl set-default-sink "$2"
  pactl set-default-source "$2.monitor"
}
stop_pulseaudio() { kill "$pulse_pid" 2>/dev/null && wait "$pulse_pid" 2>/dev/null; }

# WAV files made to measure from one that write_case wrote (fmt and data chunks of their own).
put32() {  # file, offset, value: a little-endian 32-bit field overwritten
  perl -e 'print pack("V", $ARGV[0])' "$3" | dd of="$1" bs=1 seek="$2" conv=notrunc status=none
}
offset_of() {  # file, tag: where the tag first occurs (a chunk of the header)
  grep -obUa -m1 "$2" "$1" | head -n1 | cut -d: -f1
}
# The header of a WAV, its lengths made the largest (a stream of unknown length), and its samples.
split_wav() {  # wav, header file, samples file
  local data
  data=$(($(offset_of "$1" data) + 8))
  head -c "$data" "$1" >"$2"
  tail -c +$((data + 1)) "$1" >"$3"
  put32 "$2" 4 4294967295
  put32 "$2" $((data - 4)) 4294967295
}
