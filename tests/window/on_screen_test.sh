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
start_openbox "$work"
QT_SCALE_FACTOR=$scale "$tests"
