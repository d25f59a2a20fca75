# shellcheck shell=bash
# Sourced by the bench's scripts: installs those of their Debian packages that are missing, and
# never removes one (apt's --no-remove stops it first). apt's own words go to stderr, so that a
# script's figures on stdout stay clean.
#
#   install_missing SCRIPT WHAT PACKAGE...
#
# WHAT says what the packages are for, as the script tells it ("the wide corpus's packages").
# When apt cannot install them, says how to and ends the script.
install_missing() {
  local script=$1 what=$2
  shift 2
  local missing=() package status
  for package in "$@"; do
    status=$(dpkg-query -W -f='${db:Status-Status}' "$package" 2>/dev/null || true)
    [ "$status" = installed ] || missing+=("$package")
  done
  [ ${#missing[@]} -gt 0 ] || return 0
  echo "$script: installing $what: ${missing[*]}" >&2
  local sudo=()
  [ "$(id -u)" -eq 0 ] || sudo=(sudo)
  if ! { "${sudo[@]}" apt-get update -q &&
    DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get install -y -q --no-install-recommends \
      --no-remove "${missing[@]}"; } >&2; then
    echo "$script: could not install ${missing[*]}; install them (apt-get install" \
      "${missing[*]}) and run again" >&2
    exit 1
  fi
}
