#!/usr/bin/env bash
# guitar-tavik-hear as a user runs it: one line FILE<TAB>HEARD a file (and <TAB>WHY with --why),
# each file it cannot read named in one line on standard error while the others are still
# answered, standard input, the output's errors, and the GNU options in the words of
# guitar-tavik's.
#
#   hear_test.sh GUITAR_TAVIK_HEAR WRITE_CASE GUITAR_TAVIK plain|sanitized
set -euo pipefail
hear=$1 write_case=$2 program=$3 build_kind=$4
source "$(dirname "$0")/../common.sh"
need perl perl-base
need mkfifo coreutils

work=""
make_scratch work
cd "$work"

for file in a5.wav a5.rf64 a5.flac a5.ogg a5.opus a5.aiff a5.au; do
  "$write_case" "$file" power 45 52
done
"$write_case" single.flac single 45
"$write_case" quiet.wav silence
printf 'not a sound file\n' >text.wav
mkdir folder.wav
mkfifo fifo.wav
# Hostile rate fields, each in an otherwise good WAV.
for rate in 2147483647 500000000 768001 3999; do
  cp a5.wav "rate-$rate.wav"
  put32 "rate-$rate.wav" $(($(offset_of a5.wav 'fmt ') + 12)) "$rate"
done

split_wav a5.wav header samples
data=$(stat -c %s header)
# 1 GiB whose first 14 s are strums and the rest silence (a sparse file): heard from its start,
# within a memory limit that a whole reading of it would break.
{
  cat header
  for _ in $(seq 12); do cat samples; done
} >long.wav
truncate -s 1G long.wav
put32 long.wav 4 $((1024 ** 3 - 8))
put32 long.wav $((data - 4)) $((1024 ** 3 - data))
# An edited recording: digital silence before the room or after the strum, and one cut to begin
# on its strum (write_case's is 32-bit float stereo at 48 kHz, the strum 0.3 s in).
cut=$((48000 * 2 * 4 * 3 / 10))
{
  cat header
  head -c "$cut" /dev/zero
  cat samples
} >silence-before.wav
{
  cat header samples
  head -c "$cut" /dev/zero
} >silence-after.wav
{
  cat header
  tail -c +$((cut + 1)) samples
} >on-the-strum.wav
for file in silence-before.wav silence-after.wav on-the-strum.wav; do
  size=$(stat -c %s "$file")
  put32 "$file" 4 $((size - 8))
  put32 "$file" $((data - 4)) $((size - data))
done

# name | what is heard, or !what standard error says after "cannot read NAME: "
cases=(
  "a5.wav|A5"
  "a5.rf64|A5"
  "a5.flac|A5"
  "a5.ogg|A5"
  "a5.opus|A5"
  "a5.aiff|A5"
  "single.flac|other"
  "quiet.wav|silent"
  "long.wav|A5"
  "silence-before.wav|A5"
  "silence-after.wav|A5"
  "on-the-strum.wav|A5"
  "missing.wav|!No such file or directory (check the name)"
  "text.wav|!not a WAV, RF64, FLAC, Ogg Vorbis, Ogg Opus or AIFF recording"
  "a5.au|!not a WAV, RF64, FLAC, Ogg Vorbis, Ogg Opus or AIFF recording"
  "folder.wav|!is a directory"
  "fifo.wav|!not a regular file"
  "/dev/null|!not a regular file"
  "rate-2147483647.wav|!its sample rate of 2147483647 Hz is not a recording's"
  "rate-500000000.wav|!its sample rate of 500000000 Hz is not a recording's"
  "rate-768001.wav|!its sample rate of 768001 Hz is not a recording's"
  "rate-3999.wav|!its sample rate of 3999 Hz is not a recording's"
)
files=() expected=() refusals=0
for row in "${cases[@]}"; do
  files+=("${row%%|*}")
  [[ ${row#*|} == !* ]] || expected+=("${row%%|*}	${row#*|}")
done
status=0
(
  # The sanitizers reserve terabytes of address space for their own bookkeeping.
  [ "$build_kind" = sanitized ] || ulimit -v 300000
  exec timeout 60 "$hear" "${files[@]}"
) >out 2>err || status=$?
[ "$status" -eq 1 ] || fail "exit status $status with unreadable files, not 1"
diff <(printf '%s\n' "${expected[@]}") out || fail "the answers differ (< expected, > output)"
for row in "${cases[@]}"; do
  [[ ${row#*|} == !* ]] || continue
  refusals=$((refusals + 1))
  line="guitar-tavik-hear: cannot read ${row%%|*}: ${row#*|!}"
  awk -v line="$line" 'index($0, line) == 1 { found = 1 } END { exit !found }' err ||
    fail "not refused with '$line': $(cat err)"
done
[ "$(wc -l <err)" -eq "$refusals" ] || fail "not one stderr line per unreadable file: $(cat err)"

# --why: a third tab and why a sound is no power chord, one word; the lines are otherwise the same.
"$write_case" major.wav major 45 49 52
"$write_case" lower.wav lower 40 45 52
"$write_case" octave.wav octave 50 62
"$write_case" single.wav single 52
# file | the line's last two fields
why_cases=(
  "a5.wav|A5	-"
  "major.wav|other	third"
  "lower.wav|other	lower-string"
  "octave.wav|other	no-fifth"
  "single.wav|other	single-note"
  "quiet.wav|silent	-"
)
files=() expected=()
for row in "${why_cases[@]}"; do
  files+=("${row%%|*}")
  expected+=("${row%%|*}	${row#*|}")
done
"$hear" --why "${files[@]}" >out 2>err || fail "--why: status $?: $(cat err)"
diff <(printf '%s\n' "${expected[@]}") out || fail "--why's answers differ (< expected, > output)"
"$hear" "${files[@]}" >out || fail "without --why: status $?"
diff <(printf '%s\n' "${expected[@]}" | cut -f1,2) out || fail "without --why the lines changed"

# Names that hold a record's separators: one line a record all the same, marked and escaped.
cp a5.wav "ta	b.wav"
cp a5.wav "new
line.wav"
cp a5.wav 'back\slash.wav'
cp a5.wav $'car\rriage.wav'
status=0
"$hear" "ta	b.wav" "new
line.wav" 'back\slash.wav' $'car\rriage.wav' "gone
away.wav" >out 2>err || status=$?
[ "$status" -eq 1 ] || fail "exit status $status for escaped names, not 1"
diff <(printf '%s\n' '\ta\tb.wav	A5' '\new\nline.wav	A5' '\back\\slash.wav	A5' \
  '\car\rriage.wav	A5') out ||
  fail "escaped names differ (< expected, > output)"
[ "$(cat err)" = 'guitar-tavik-hear: cannot read gone\naway.wav: No such file or directory (check the name)' ] ||
  fail "the missing name is not escaped: $(cat err)"

# Standard input: a file, a pipe, and streams that go on for ever, which must end all the same:
# at the first strum's decision, or silent once the first minute has gone by without one.
stdin_case() {  # expected output; standard input: the stream
  timeout 60 "$hear" - >out 2>err || { fail "standard input ($1): status $?: $(cat err)"; }
  [ "$(cat out)" = "-	$1" ] || fail "standard input ($1): $(cat out)"
}
stdin_case A5 <a5.wav
# shellcheck disable=SC2002 # a pipe, not the file, is what is tried
cat a5.opus | stdin_case A5
# The writers end when the tool stops reading (SIGPIPE): not a failure.
{
  cat header
  while cat samples; do :; done
} 2>/dev/null | stdin_case A5
{ cat header /dev/zero 2>/dev/null || true; } | stdin_case silent
stdin_case A5 <a5.flac
# file in a pipe | what standard error says after "cannot read -: "
for row in "a5.au|not a WAV" "a5.flac|FLAC is read from a file only" \
  "a5.rf64|RF64 is read from a file only"; do
  status=0
  # shellcheck disable=SC2002 # a pipe, as above
  cat "${row%%|*}" | "$hear" - >out 2>err || status=$?
  [ "$status" -eq 1 ] && grep -q "^guitar-tavik-hear: cannot read -: ${row#*|}" err ||
    fail "${row%%|*} in a pipe: status $status: $(cat err)"
done
status=0
"$hear" - - <a5.wav >out 2>err || status=$?
[ "$status" -eq 1 ] && [ "$(cat out)" = "-	A5" ] &&
  grep -q "^guitar-tavik-hear: cannot read -: standard input was read already" err ||
  fail "standard input named twice: status $status: $(cat out) $(cat err)"

# The output that cannot be written: a full disk, a closed standard output.
for call in ">/dev/full" ">&-"; do
  status=0
  eval '"$hear" a5.wav '"$call"' 2>err' || status=$?
  [ "$status" -eq 1 ] || fail "$call: exit status $status, not 1"
  grep -q "^guitar-tavik-hear: write error on standard output: " err || fail "$call: $(cat err)"
done
status=0
"$hear" --help >/dev/full 2>err || status=$?
[ "$status" -eq 1 ] && grep -q "write error" err || fail "--help >/dev/full: status $status"

# Options, in the words of guitar-tavik's.
"$hear" --help >out
head -n1 out | grep -q "^Usage: guitar-tavik-hear \[--why\] FILE" || fail "--help gives no usage: $(cat out)"
for option in --help --version; do
  [ "$(grep -- "^ *$option " out)" = "$("$program" --help | grep -- "^ *$option ")" ] ||
    fail "$option is not described as guitar-tavik describes it"
done
"$hear" --version | grep -q "^guitar-tavik-hear (Guitar Tavik) [0-9]" || fail "--version"
for call in "" "--bogus"; do
  status=0
  # shellcheck disable=SC2086 # the empty call must pass no argument at all
  "$hear" $call >out 2>err || status=$?
  [ "$status" -eq 2 ] || fail "'$call': exit status $status, not 2"
  grep -q "^Usage: guitar-tavik-hear \[--why\] FILE" err || fail "'$call': no usage on stderr"
  [ ! -s out ] || fail "'$call': output on stdout"
done
echo "guitar-tavik-hear: answers, refusals, names, standard input, output errors and options as expected"
