# Helpers for the tests that run the real program; sourced, not run.
# shellcheck shell=bash

fail() {
  echo "FAIL: $*" >&2
  exit 1
}

# A missing tool fails the test: a skip would hide that scripts/setup lacks a package.
need() {  # command, Debian package
  command -v "$1" >/dev/null || fail "'$1' not found: install the Debian package $2 (scripts/setup)"
}

# A throwaway folder whose path has a space and Japanese in it, removed when the script ends.
# Paths like this are where quoting in install rules goes wrong.
make_scratch() {  # variable name
  local dir
  dir=$(mktemp -d "${TMPDIR:-/tmp}/tavik install テスト.XXXXXX")
  scratch_dirs+=("$dir")
  printf -v "$1" '%s' "$dir"
}
scratch_dirs=()
cleanup_hooks=()
cleanup() {
  local hook
  for hook in "${cleanup_hooks[@]}"; do "$hook" || true; done
  [ ${#scratch_dirs[@]} -eq 0 ] || rm -rf -- "${scratch_dirs[@]}"
}
trap cleanup EXIT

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
