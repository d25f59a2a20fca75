#!/usr/bin/env bash
# The installed desktop entry, AppStream component and manual pages pass the tools that desktops,
# software centres and man read them with, and agree with each other and with the install.
#
#   metadata_test.sh CMAKE BUILD_DIR DESKTOP_ID VERSION
# shellcheck disable=SC2154  # scratch: set by name (printf -v) in helpers
set -euo pipefail
cmake_command=$1 build_dir=$2 desktop_id=$3 version=$4
source "$(dirname "$0")/../common.sh"
need desktop-file-validate desktop-file-utils
need appstreamcli appstream
need man man-db
need lexgrog man-db

make_scratch scratch
install_into "$cmake_command" "$build_dir" "$scratch" /usr
prefix="$scratch/root/usr"
desktop="$prefix/share/applications/$desktop_id.desktop"
metainfo="$prefix/share/metainfo/$desktop_id.metainfo.xml"

# Hints count as failures too: they are how the validator flags a doubtful category.
report=$(desktop-file-validate "$desktop" 2>&1) || fail "desktop-file-validate: $report"
[ -z "$report" ] || fail "desktop-file-validate: $report"
appstreamcli validate --no-net --strict "$metainfo" || fail "appstreamcli rejects the metainfo"
appstreamcli validate-tree --no-net --strict "$prefix" || fail "appstreamcli rejects the tree"

key() {  # key [group]: its value in the group, [Desktop Entry] unless told
  awk -v group="[${2:-Desktop Entry}]" -v key="$1" '
    /^\[/ { in_group = ($0 == group); next }
    in_group && index($0, key "=") == 1 { print substr($0, length(key) + 2) }' "$desktop"
}
[ "$(key Exec)" = guitar-tavik ] && [ -L "$prefix/bin/$(key Exec)" ] ||
  fail "Exec=$(key Exec) is not the installed command"
# The action starts the same command in listen mode, which the program understands.
[ "$(key Actions)" = "listen;judge;" ] || fail "Actions=$(key Actions)"
[ "$(key Exec "Desktop Action listen")" = "guitar-tavik --listen" ] ||
  fail "the listen action runs '$(key Exec "Desktop Action listen")'"
[ "$(key 'Name[ja]' "Desktop Action listen")" = "聞き取りモードで起動" ] ||
  fail "the listen action's Japanese name is '$(key 'Name[ja]' "Desktop Action listen")'"
[ "$(key Exec "Desktop Action judge")" = "guitar-tavik --judge" ] ||
  fail "the judge action runs '$(key Exec "Desktop Action judge")'"
[ "$(key 'Name[ja]' "Desktop Action judge")" = "聞き取りで自動判定" ] ||
  fail "the judge action's Japanese name is '$(key 'Name[ja]' "Desktop Action judge")'"
[ "$(key Icon)" = "$desktop_id" ] || fail "Icon=$(key Icon), not the desktop id"
grep -q "<id>$desktop_id</id>" "$metainfo" || fail "the metainfo's id is not $desktop_id"
grep -q "<launchable type=\"desktop-id\">$desktop_id.desktop</launchable>" "$metainfo" ||
  fail "the metainfo does not launch $desktop_id.desktop"
# The newest release comes first; a version bump needs a release entry of its own.
newest=$(grep -o '<release version="[^"]*"' "$metainfo" | head -n1 | cut -d'"' -f2)
[ "$newest" = "$version" ] || fail "newest release in the metainfo is $newest, not $version"

# man and whatis, for each command: groff warnings, and a NAME line that the whatis database can
# parse.
for command in guitar-tavik guitar-tavik-hear; do
  [ -x "$prefix/bin/$command" ] || fail "no command $command beside its manual"
  manual="$prefix/share/man/man1/$command.1.gz"
  warnings=$(MANWIDTH=80 LC_ALL=C.UTF-8 man --warnings -l "$manual" 2>&1 >"$scratch/$command.txt")
  [ -z "$warnings" ] || fail "man warns on $command(1): $warnings"
  grep -q "^Guitar Tavik $version " "$scratch/$command.txt" ||
    fail "$command(1) does not say $version"
  whatis_line=$(lexgrog "$manual") || fail "lexgrog cannot parse $command(1)'s NAME section"
  [[ $whatis_line == *"\"$command - "* ]] || fail "whatis line: $whatis_line"
done
grep -q "guitar-tavik-hear(1)" "$scratch/guitar-tavik.txt" || fail "guitar-tavik(1) does not refer to guitar-tavik-hear(1)"
# What guitar-tavik-hear reads, in its help and its manual alike.
"$prefix/bin/guitar-tavik-hear" --help | tr -s ' \n' ' ' >"$scratch/hear-help.txt"
tr -s ' \n' ' ' <"$scratch/guitar-tavik-hear.txt" >"$scratch/hear-manual.txt"
for kind in WAV RF64 FLAC "Ogg Vorbis" Opus AIFF; do
  grep -q "$kind" "$scratch/hear-help.txt" || fail "guitar-tavik-hear --help does not name $kind"
  grep -q "$kind" "$scratch/hear-manual.txt" || fail "guitar-tavik-hear(1) does not name $kind"
done
echo "desktop entry, metainfo and manual pages are valid"
