#!/usr/bin/env bash
# guitar-tavik-hear as a user runs it: one line FILE<TAB>HEARD a file, an unreadable file named
# on standard error while the others are still answered, and the GNU options.
#
#   hear_test.sh GUITAR_TAVIK_HEAR WRITE_CASE
set -euo pipefail
hear=$1
write_case=$2
source "$(dirname "$0")/../common.sh"

work=""
make_scratch work
"$write_case" "$work/a5.wav" power 45 52
"$write_case" "$work/single.flac" single 45
"$write_case" "$work/quiet.wav" silence
printf 'not a sound file\n' >"$work/text.wav"

status=0
"$hear" "$work/a5.wav" "$work/missing.wav" "$work/single.flac" "$work/text.wav" \
  "$work/quiet.wav" >"$work/out" 2>"$work/err" || status=$?
[ "$status" -eq 1 ] || fail "exit status $status with unreadable files, not 1"
expected=$(printf '%s\tA5\n%s\tother\n%s\tsilent' "$work/a5.wav" "$work/single.flac" \
  "$work/quiet.wav")
[ "$(cat "$work/out")" = "$expected" ] || fail "output: $(cat "$work/out")"
[ "$(wc -l <"$work/err")" -eq 2 ] || fail "not one stderr line per unreadable file: $(cat "$work/err")"
grep -q "^guitar-tavik-hear: cannot read $work/missing.wav: " "$work/err" ||
  fail "the missing file is not named: $(cat "$work/err")"
grep -q "^guitar-tavik-hear: cannot read $work/text.wav: " "$work/err" ||
  fail "the text file is not named: $(cat "$work/err")"

"$hear" "$work/a5.wav" >"$work/out" || fail "exit status $? for a readable file"
[ "$(cat "$work/out")" = "$(printf '%s\tA5' "$work/a5.wav")" ] || fail "output: $(cat "$work/out")"

"$hear" --help | grep -q "^usage: guitar-tavik-hear FILE" || fail "--help gives no usage"
"$hear" --version | grep -q "^guitar-tavik-hear (Guitar Tavik) [0-9]" || fail "--version"
for call in "" "--bogus"; do
  status=0
  # shellcheck disable=SC2086 # the empty call must pass no argument at all
  "$hear" $call >"$work/out" 2>"$work/err" || status=$?
  [ "$status" -eq 2 ] || fail "'$call': exit status $status, not 2"
  grep -q "^usage: guitar-tavik-hear FILE" "$work/err" || fail "'$call': no usage on stderr"
  [ ! -s "$work/out" ] || fail "'$call': output on stdout"
done
echo "guitar-tavik-hear: output, unreadable files and options as expected"
