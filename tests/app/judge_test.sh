#!/usr/bin/env bash
# Judge mode as a user meets it, without a click: the first question comes by itself, an A5
# played into the private PulseAudio's default source is judged OK and its time shown, the next
# question comes by itself, and three strums that are not its chord are judged NG, the line
# saying why one of them was not.
#
#   judge_test.sh GUITAR_TAVIK WRITE_CASE
set -euo pipefail
program=$1
write_case=$2
source "$(dirname "$0")/../common.sh"

work=""
listening_session work "$write_case"
"$write_case" "$work/d5.wav" power 50 57 # the G5 shape a string over

log=$work/judge.err
start_program "$work" "$log" -- "$program" --judge

wait_for_count() {  # pattern, count, what
  for _ in $(seq 150); do
    [ "$(grep -c -- "$1" "$log" || true)" -ge "$2" ] && return 0
    sleep 0.1
  done
  cat "$log" >&2
  fail "$3"
}
asked="judge pressed: コードは押さえられましたか？$"

wait_for_count "$asked" 1 "the first question did not come by itself"
wait_for_count "recording from listen.monitor" 1 "no recording stream opened"
paplay --device=listen "$work/a5.wav"
wait_for_count "judge pressed: おめでとうございます！！$" 1 "the A5 played was not judged OK"
wait_for_count "listening line: A5 を [0-9]*\.[0-9] 秒で弾けました$" 1 "the time to the chord is not shown"
wait_for_count "$asked" 2 "the next question did not come by itself"
wait_for_count "recording from listen.monitor" 2 "no recording stream for the next question"

# G5 asked: three D5 strums, judged NG by their count, well before the ten seconds are up.
first_strum=$SECONDS
for _ in 1 2 3; do paplay --device=listen "$work/d5.wav"; done
wait_for_count "judge pressed: ざんねんです！！$" 1 "three wrong strums were not judged NG"
[ $((SECONDS - first_strum)) -lt 9 ] || fail "NG came by the ten seconds, not by the three strums"
grep -q "listening line: G5 ではなく D5：ルートの弦が違う$" "$log" ||
  { cat "$log" >&2; fail "the line does not say why D5 was not G5"; }
[ "$(grep -c "judge pressed: おめでとうございます！！$" "$log")" -eq 1 ] ||
  fail "a wrong chord was judged OK"
wait_for_count "$asked" 3 "no question came by itself after NG"
kill -0 "$program_pid" || fail "the program ended"
echo "judge mode: OK and NG given from what was heard, questions by themselves"
