#!/usr/bin/env bash
# scripts/setup never removes a package, and asks for the test-only packages only with
# --for-tests. It runs in simulation (apt-get -s) on dpkg states made from this machine's: none
# of the set-up's packages installed ("fresh"), then JACK2 installed as a musician has it (jackd,
# jackd2, qjackctl), then PipeWire's ALSA plugin (which conflicts with PulseAudio's daemon).
#
#   setup_test.sh SETUP
# shellcheck disable=SC2154  # work: set by name (printf -v) in helpers
set -euo pipefail
setup=$1
source "$(dirname "$0")/../common.sh"
export LC_ALL=C # apt's own messages are matched below

make_scratch work
# The set-up's two lists, as it declares them.
eval "$(sed -n '/^packages=(/,/^)/p; /^test_packages=(/,/^)/p' "$setup")"
[ ${#packages[@]} -gt 0 ] && [ ${#test_packages[@]} -gt 0 ] || fail "no package lists in $setup"

lists=() # apt's own package lists, unless the test had to fetch a copy of its own
apt_conf() {  # state folder
  {
    printf 'Dir::State::status "%s/status";\n' "$1"
    printf 'Dir::State::extended_states "%s/extended_states";\n' "$1"
    # No cache written: each state is read afresh.
    printf 'Dir::Cache::pkgcache "";\nDir::Cache::srcpkgcache "";\n'
    [ ${#lists[@]} -eq 0 ] || printf 'Dir::State::lists "%s";\n' "${lists[0]}"
  } >"$1/apt.conf"
}
sim() {  # state folder, apt-get arguments...: apt-get -s on that state
  local state=$1
  shift
  APT_CONFIG=$state/apt.conf apt-get -s "$@"
}

# fresh: this machine's state without any package of either list, JACK, PipeWire's ALSA plugin,
# nor anything that depends on what went (so apt finds no broken package in it).
fresh=$work/fresh
mkdir -p "$fresh/updates"
: >"$fresh/extended_states"
apt_conf "$fresh"
drop=" ${packages[*]} ${test_packages[*]} libjack0 libjack-dev libjack-jackd2-0 libjack-jackd2-dev"
drop+=" jackd jackd1 jackd2 qjackctl pipewire-alsa "
while :; do
  awk -v drop="$drop" 'BEGIN { RS = ""; ORS = "\n\n" }
    { name = $0; sub(/^Package: /, "", name); sub(/\n.*/, "", name) }
    index(drop, " " name " ") == 0' /var/lib/dpkg/status >"$fresh/status"
  report=$(sim "$fresh" check 2>&1 || true)
  broken=$(sed -n 's/^ \([^ :]*\)[^ ]* : .*/\1/p' <<<"$report" | sort -u | tr '\n' ' ')
  [ -n "$broken" ] || break
  drop+="$broken"
done

# apt-get -s needs the archive's package lists; where this machine has none (a container that
# deleted them), a copy of the test's own is fetched from the archive.
if ! APT_CONFIG=$fresh/apt.conf apt-cache show libfluidsynth-dev >/dev/null 2>&1; then
  lists=("$work/lists")
  mkdir -p "$work/lists/partial"
  apt_conf "$fresh"
  # As root, apt fetches as the user _apt, who cannot write into the test's folder.
  APT_CONFIG=$fresh/apt.conf apt-get -q -o APT::Sandbox::User=root update >"$work/update.log" \
    2>&1 && APT_CONFIG=$fresh/apt.conf apt-cache show libfluidsynth-dev >/dev/null 2>&1 || {
    cat "$work/update.log" >&2
    fail "apt has no package lists and could not fetch them: run 'apt-get update' as root"
  }
fi

# STATE: FROM with PACKAGES installed as apt installs them, from the archive's own records.
with_installed() {  # state folder, from folder, packages...
  local state=$1 from=$2 package added
  shift 2
  mkdir -p "$state/updates"
  : >"$state/extended_states"
  apt_conf "$state"
  cp "$from/status" "$state/status"
  # The archive's file fields have no place in dpkg's status.
  mapfile -t added < <(sim "$from" install --no-install-recommends "$@" |
    sed -n 's/^Inst \([^ ]*\) (\([^ ]*\) .*/\1=\2/p')
  apt-cache show --no-all-versions "${added[@]}" |
    sed -E '/^(Filename|MSDOS-Filename|Size|MD5sum|SHA1|SHA256|SHA512):/d
            /^Package: /a Status: install ok installed' >>"$state/status"
  for package in "$@"; do
    dpkg-query --admindir="$state" -W -f='${db:Status-Status}\n' "$package" 2>/dev/null |
      grep -qx installed || fail "the fixture could not install $package"
  done
}
with_installed "$work/jack2" "$fresh" jackd jackd2 qjackctl
with_installed "$work/pipewire" "$fresh" pipewire-alsa

# The fixture holds the fault: asked for as they are listed, the packages for tests take JACK1
# and remove JACK2.
sim "$work/jack2" install --no-install-recommends "${packages[@]}" "${test_packages[@]}" 2>&1 |
  grep -q '^Remv jackd2 ' ||
  fail "with JACK2 installed, apt no longer removes it for the plain lists: the cases test nothing"

# state | arguments | status | asked for | not asked for
test_only="lintian libgtest-dev clang-tidy xvfb openbox pulseaudio pulseaudio-utils libebur128-dev"
cases=(
  "fresh||0|cmake libfluidsynth-dev fluid-soundfont-gm dpkg-dev|$test_only libjack-jackd2-dev"
  "fresh|--for-tests|0|cmake libfluidsynth-dev $test_only|libjack-jackd2-dev"
  "jack2||0|libfluidsynth-dev libjack-jackd2-dev|pulseaudio lintian"
  "jack2|--for-tests|0|libjack-jackd2-dev pulseaudio lintian|"
  "pipewire||0|libfluidsynth-dev|pulseaudio"
  "pipewire|--for-tests|1|pulseaudio|"
)
for case in "${cases[@]}"; do
  IFS='|' read -r state arguments expected asked not_asked <<<"$case"
  label="$state ${arguments:-(for running)}"
  got=0
  # shellcheck disable=SC2086  # no arguments or one
  TAVIK_SETUP_SIMULATE=$work/$state "$setup" $arguments >"$work/out" 2>&1 || got=$?
  ! grep '^Remv ' "$work/out" >&2 || fail "$label: apt would remove the above"
  [ "$got" -eq "$expected" ] || { cat "$work/out" >&2; fail "$label: status $got, not $expected"; }
  line=" $(sed -n 's/^Installing: //p' "$work/out") "
  for package in $asked; do
    [[ $line == *" $package "* ]] || { cat "$work/out" >&2; fail "$label: $package not asked for"; }
  done
  for package in $not_asked; do
    [[ $line != *" $package "* ]] || { cat "$work/out" >&2; fail "$label: $package asked for"; }
  done
  if [ "$expected" -eq 0 ]; then
    grep -q '^Inst libfluidsynth-dev ' "$work/out" ||
      { cat "$work/out" >&2; fail "$label: nothing installed"; }
  else
    # apt's own reason, then the set-up's line naming what it would have removed.
    grep -q '^E: Packages need to be removed but remove is disabled' "$work/out" &&
      grep -q '^scripts/setup: apt could install these only by removing pipewire-alsa, so' \
        "$work/out" || { cat "$work/out" >&2; fail "$label: no word of the removal refused"; }
  fi
  echo "$label: status $got, nothing removed"
done
