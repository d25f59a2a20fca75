#!/usr/bin/env bash
# The on-screen tests on a private X server under a window manager, at one scale.
#
#   on_screen_test.sh TESTS SCALE
# shellcheck disable=SC2154  # work: set by name (printf -v) in helpers
set -euo pipefail
tests=$1
scale=$2
source "$(dirname "$0")/../common.sh"
need Xvfb xvfb
need openbox openbox
need xprop x11-utils

private_session work
start_xvfb "$work"
openbox >"$work/openbox.log" 2>&1 &
wm_pid=$!
stop_wm() { kill "$wm_pid" 2>/dev/null && wait "$wm_pid" 2>/dev/null; }
cleanup_hooks+=(stop_wm)
for _ in $(seq 100); do
  xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q "window id" && break
  sleep 0.1
done
QT_SCALE_FACTOR=$scale "$tests"
