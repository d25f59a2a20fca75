#!/usr/bin/env bash
# cpack -G DEB makes a package whose control fields and file list are those of the program: what
# apt needs to bring in at run time, and nothing but the program's own files.
#
#   deb_test.sh CPACK BUILD_DIR PICTURE_DIR DESKTOP_ID VERSION fortified|unfortified
# shellcheck disable=SC2154  # scratch: set by name (printf -v) in helpers
set -euo pipefail
cpack_command=$1 build_dir=$2 picture_dir=$3 desktop_id=$4 version=$5 build_kind=$6
source "$(dirname "$0")/../common.sh"
need dpkg-deb dpkg
need dpkg-shlibdeps dpkg-dev
need file file
need lintian lintian

make_scratch scratch
# -B keeps cpack's staging and the package out of the build folder.
"$cpack_command" -G DEB --config "$build_dir/CPackConfig.cmake" -B "$scratch" \
  >"$scratch/cpack.log" 2>&1 || { cat "$scratch/cpack.log" >&2; fail "cpack failed"; }
deb="$scratch/guitar-tavik_${version}_$(dpkg --print-architecture).deb"
[ -f "$deb" ] || { ls -- "$scratch" >&2; fail "no $(basename "$deb")"; }

field() { dpkg-deb -f "$deb" "$1"; }
[ "$(field Package)" = guitar-tavik ] || fail "Package: $(field Package)"
[ "$(field Version)" = "$version" ] || fail "Version: $(field Version)"
[ "$(field Section)" = education ] || fail "Section: $(field Section)"
[ -n "$(field Maintainer)" ] || fail "no Maintainer"
[ -n "$(field Description)" ] || fail "no Description"
# Each entry by package name, whatever version constraint or alternative follows it.
# shellcheck disable=SC2020  # both separators become a newline, one character each
depends=$(field Depends | tr ',|' '\n\n' | sed 's/^ *//; s/[ (].*//')
for package in fluid-soundfont-gm fonts-ipafont-gothic libqt6core6 libqt6gui6 \
  libqt6widgets6 'libfluidsynth[0-9]*' 'libpulse[0-9]*' \
  'libasound[0-9]*' libc6; do
  grep -qx "$package" <<<"$depends" || fail "Depends lacks $package: $(field Depends)"
done

# Every file, with its mode and owner; folders left out.
dpkg-deb -c "$deb" | awk '$1 !~ /^d/ { $3 = $4 = $5 = ""; print }' | tr -s ' ' |
  sort >"$scratch/files"
{
  echo "-rwxr-xr-x root/root ./usr/libexec/guitar-tavik/guitar-tavik"
  echo "-rw-r--r-- root/root ./usr/libexec/guitar-tavik/guitar-tavik-sound.so"
  echo "-rw-r--r-- root/root ./usr/libexec/guitar-tavik/guitar-tavik-listen.so"
  (cd "$picture_dir" && ls -- *.gif) | sed 's|^|-rw-r--r-- root/root ./usr/libexec/guitar-tavik/DAT/|'
  echo "lrwxrwxrwx root/root ./usr/bin/guitar-tavik -> ../libexec/guitar-tavik/guitar-tavik"
  echo "-rwxr-xr-x root/root ./usr/bin/guitar-tavik-hear"
  for file in "share/applications/$desktop_id.desktop" "share/metainfo/$desktop_id.metainfo.xml" \
    "share/icons/hicolor/scalable/apps/$desktop_id.svg" \
    share/man/man1/guitar-tavik.1.gz share/man/man1/guitar-tavik-hear.1.gz \
    share/doc/guitar-tavik/copyright \
    share/doc/guitar-tavik/changelog.gz; do
    echo "-rw-r--r-- root/root ./usr/$file"
  done
  for side in ${TAVIK_ICON_SIDES:?the icon sizes, from the build}; do
    echo "-rw-r--r-- root/root ./usr/share/icons/hicolor/${side}x$side/apps/$desktop_id.png"
  done
} | sort >"$scratch/expected"
diff "$scratch/expected" "$scratch/files" || fail "the package's files differ (< expected, > found)"

# No maintainer scripts: the package ships no library for others, so there is nothing to run.
dpkg-deb -e "$deb" "$scratch/control"
for script in preinst postinst prerm postrm triggers; do
  [ ! -e "$scratch/control/$script" ] || fail "the package has a $script: $(cat "$scratch/control/$script")"
done
# The hardening and the documents a Debian package is expected to have, as lintian checks them.
# Debug and sanitized builds leave out the fortified calls (the sanitizers do their own checks).
unwanted="hardening-|maintscript-calls-ldconfig|no-changelog|wrong-name-for-changelog|no-manual-page"
[ "$build_kind" = fortified ] || unwanted="hardening-no-(bindnow|pie|relro)|${unwanted#hardening-|}"
# --fail-on none: what it finds is sorted out below; a status then means lintian itself failed.
lintian --fail-on none --tag-display-limit 0 -I "$deb" >"$scratch/lintian" 2>&1 ||
  { cat "$scratch/lintian" >&2; fail "lintian failed"; }
if grep -E "$unwanted" "$scratch/lintian" >&2; then
  fail "lintian finds the above"
fi
echo "$(basename "$deb"): Depends: $(field Depends)"
