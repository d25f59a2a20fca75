// The numbers the hearing is made of, in one place: where a strum begins, which part of it is
// analysed, how the spectrum is explained as notes, and what the decision asks of that evidence.
// A default-constructed Parameters is the hearing the program ships; the corpus program sets any
// field by its name ("evidence.stray_third_ratio"), so that a tuning round needs no rebuild.
//
// Where the values came from: the onset's, the window's, the transcription's and the tuning
// measure's were chosen for the reason given beside each; the decision's thresholds (evidence,
// overdrive) were set on the corpus's tuning half: even seeds 0..2998, and 0..29998 for the quiet
// fifth and the note below; those marked "wide, round 1" on the wide corpus's tuning half (its
// even seeds 0..5998), the first corpus's tuning half looked at beside it; the reasons' on the
// wide corpus's tuning half, as measured beside each.
// Gains are shares of what the power chord explains; the third, fourth and below are weighed
// against the evidence the root and fifth themselves give ("of own"), which a quiet or a loud
// strum scales alike.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace tavik::listen {

// Below this rate a recording holds too little of a guitar's partials to tell chords apart: a
// strum is then heard, but always as "other".
inline constexpr int kMinSampleRate = 4000;

// The notes the transcription solves for, as MIDI note numbers: the partials of a power chord on
// the 4th string's 12th fret (D4) lie within them.
inline constexpr int kLowestNote = 36;   // C2, drop C's lowest string
inline constexpr int kHighestNote = 88;  // E6
inline constexpr int kNoteCount = kHighestNote - kLowestNote + 1;

// Where strums begin: a jump of the energy above what came just before it. The latest 10 ms
// against 20..60 ms before them: a strum raises the energy by more than the rise even over a
// chord still ringing; room noise and hum do not.
struct OnsetParameters {
  double hop_s = 0.005;       // s: one energy value a hop
  double high_pass_hz = 100;  // Hz: keeps mains hum and rumble out of the energy
  int now_hops = 2;           // hops: the energy judged
  int gap_hops = 2;           // hops between it and what it is judged against
  int before_hops = 8;        // hops: what came before
  // power ratio, about 5 dB: over a chord still ringing 7-14 dB below it, through a pedal above
  // all (which squeezes the two together), a strum's first strings raise the energy by little
  // more. Wide corpus, tuning half, strums over a ringing chord: 6 found 65 % of them, 3 88 %,
  // 2 92 %, and named 66 %, 71 % and 73 % right; the other cases and the first corpus unchanged.
  // Not 2: a room's noise, pink or brown (thin in the band the energy is made of), swings by
  // 3 dB from hop to hop, and a room fading in over a -50 dBFS floor was an onset of its own.
  double rise = 3.0;
  // A smaller rise, at least flux_rise (1 dB), is a strum too when it brings new sound across
  // the spectrum: the bands' log rise (dB, the positive parts averaged over octave bands from
  // 200 Hz) reaches flux_db, a band counting only as it rises above flux_floor times the energy
  // before (30 dB under it). Judge mode on the wide corpus's tuning half (20000 seeds), right
  // strums over the last chord still ringing not accepted: 45.1 % without the flux (89 strums
  // not decided at all), 35.7 % at 2.5 (26), 34.9 % at 2, but one strum heard more than once
  // cut 34 questions short at 2, 30 at 2.5 and 24 without (those 24 all sonic-pi's
  // recordings, some of which hold several attacks); the first corpus and the wide corpus's
  // single strums unchanged. 0 turns the flux off.
  double flux_db = 2.5;
  double flux_rise = 1.26;
  double flux_floor = 1e-3;
  // Found by neither the energy nor the flux (in streams of the judge run read by hand): a strum
  // over a distorted ring as loud, which raises the energy and the bands by under 1 dB. Its new
  // notes rose by 4.2-13 dB in a spectrum in semitones (200-2000 Hz, 85 ms every 20 ms, against
  // the one 100 ms before), a ring alone by 3.8 dB at most. As a third cue at 5.5 dB, over a ring
  // only, it found 14 of the tuning half's 23 right strums decided not at all, but most of them
  // were heard "other" over a ring as loud: 12.87 % -> 12.56 % not accepted; against the loudest
  // of the 300 ms before (a ring's beats), 6 of them and 12.81 %. Not kept. Looked at again with
  // the model fitted on the knock-mended corpus (judge mode's tuning half, the 1140 questions of
  // two strums or more; 75 strums after a question's first found by neither cue, 37 of them
  // right): the semitone spectrum (in 43 ms every 10 ms, against 60 ms before, each semitone
  // against the loudest of it and its neighbours, as SuperFlux does) at 3 dB found 22 of them
  // (11 right) but rose as far in the ring alone, 0.8 s or more after a strum, in 55 questions;
  // at 6 dB 9 (3) in 26. The energy alone, 2 dB over the 40 ms before, found 16 of 71 such
  // strums in the first 1115 of those questions, and rose as far in a ring alone in 143. Against
  // about 11 right strums found, a strum heard twice in 26-55 questions (a wrong one counted twice
  // toward the three, a fading near miss judged on its sustain). Once a string struck again
  // stopped the last chord's note (judge mode, tuning half, right strums not accepted / wrong
  // strums accepted): 139 / 12 as they are, 137 / 13 at a rise of 2.5, 143 / 16 at flux_db 2.

  // s after an onset before the flux counts: a strum's own ring swells and beats in its bands
  // (1.5 s lost a third of what the flux found: 38.7 % not accepted). 0.5 s, once a string struck
  // again stopped the last chord's note: judge mode's right strums not accepted 139 -> 136 of
  // about 1585 on the tuning half, 140 -> 138 of 1610 on tuning seeds from 300000, 143 -> 141 of
  // 1635 held out, wrong strums accepted and the wide corpus the same: not changed for so few.
  double flux_wait_s = 0.8;
  // power ratio to the last onset's: the flux counts over a ring, not in the room's noise once
  // the ring has died away (chosen; 0.3 changed nothing on the tuning half).
  double flux_level = 0.1;
  double floor_power = 1.0e-7;  // mean square, -70 dBFS: below it nothing is played
  double start_rise = 2.0;     // power ratio: the onset is the first hop 3 dB over what came before
  double refractory_s = 0.15;  // s: no new onset that soon after one: one strum, one onset
  // mean square, -90 dBFS: what came before a rise is digital silence (a file's padding, or
  // the time before the input opened) when it is quieter than this; a 16-bit file's dither lies
  // about 6 dB under it.
  double silence_power = 1.0e-9;
  // s after sound from the first sample (a chord struck before the input opened) before the flux
  // counts over its ring; below 0 it never does. Through a pedal that holds the old chord's level
  // a strum over it rises by too little to be found else: wide corpus, tuning half (even seeds
  // below 20000), 1191 strums over a ringing chord: -1 named 87.5 % right (14 of them the old
  // chord), 0.1 90.2 % (5), 0 and 0.2 the same (the refractory time waits longer); its first 6000
  // seeds 91.5 % and 91.9 % right, 1.9 % and 1.8 % false power chords.
  double start_flux_wait_s = 0.1;
  // A strum over a ring as loud as it or louder (on strings the last chord leaves ringing) raises
  // the energy and the flux above by too little. A weaker flux, weak_flux_db (dB), over the ring
  // of a strum told with pitch only (as the flux: after flux_wait_s, near the last onset's level;
  // not over the room's floor as the input opens, which swells as much all the time) and with the
  // energy not falling, is a weak onset: analysed as a strum, told only where it names a power
  // chord on another root than the one the last strum told was judged on. A chord ringing alone
  // swells that much every few tenths of a second, and a near miss whose third fades first is its
  // root's power chord on its sustain. At most one weak onset each weak_refractory_s; 0 turns it
  // off. Judge mode on tuning seeds no model was fitted on (wide corpus, 80000 from 864000), right
  // strums not accepted / wrong strums accepted, of about 5855 / 7705: 517 / 48 without, 433 / 58
  // at 0.5, 435 / 52 at 0.7, 454 / 55 at 1.0 (442 / 51 at 0.7 over a strum told with pitch only,
  // as now); strums decided not at all 135, 54, 56 and 72. On the tuning half (20000 seeds)
  // 144 / 13 without, 122 / 16 at 0.5, 124 / 15 at 0.7, 128 / 16 at 1;
  // told wherever it named a power chord other than the last one told, 117 / 21 at 1, 128 / 17 at
  // 1.5, 138 / 13 at 2. Not kept besides: the model's odds 1 over its bar asked of it (130 / 15 at
  // 1), or at most 60, 75 or 90 % of the strum's energy taken off as the ring (143 / 13, 139 / 13
  // and 137 / 14 at 1: the strums it finds lie under rings that loud). One each 0.5 s or 0.8 s:
  // 445 / 50 and 454 / 51 on the 80000 seeds. Held out (judge mode's 20000 odd seeds) 106 / 20 of
  // 1658 / 2122 against 118 / 17. The wide corpus's tuning half (3000 cases) reads the same in
  // every kind, at an analysis cost of 0.69 % of a core against 0.67 %; in judge mode's streams
  // (20000 seeds from 864000) 3561 weak rises were analysed beside 5752 other analyses.
  double weak_flux_db = 0.7;
  double weak_refractory_s = 0.3;  // s between two weak rises looked at
};

// The part of the sound the decision is made from.
struct WindowParameters {
  // Where the analysed window lies after the onset: past the pick's attack, and as long as the
  // decision can wait (265 ms of sound, the line within 300 ms of the strum): the longer it is,
  // the finer it places an overdriven chord's sum tone against a tempered third.
  double skip_s = 0.02;            // s after the onset
  double length_s = 0.245;         // s
  double history_s = 0.6;          // s kept: the background before an onset, and the strum after it
  double background_gap_s = 0.01;  // s between the background and the onset: found up to a hop late
  // The background's decay, measured per bin between its two halves, carried on to the strum's
  // window: 1 all of it (a chord still ringing fades), 0 none (a background that stands still).
  // On the wide corpus's tuning half (even seeds below 20000, 1191 strums over a ringing chord)
  // 0 named 72.1 % right, 1 70.9 %: what is left of the old chord over the new strum's window
  // misleads more than taking off a little too much of the new one's shared partials. Fitted
  // per bin over six frames of all the history holds before the onset (0.33 s) it did no better:
  // 87.4 % against 90.2 % for 0 (the onset's flux after the opening on, below), and 89.1 % with
  // the decay held to 3 dB; the background's power taken off in place of its magnitude 84.0 %
  // against 87.5 %; taking it off 1.25 times over 90.7 % against 90.2 %, 1.5 times 90.6 %, but
  // on the tuning half's first 6000 seeds 91.8 % against 91.9 %, with 2.0 % false power chords
  // against 1.8 %. Judge mode, once a string struck again stopped the last chord's note on it
  // (tuning half, 20000 seeds), right strums not accepted / wrong strums accepted with the
  // background taken off 0, 0.5, 1, 1.5 and 2 times: 191 / 12, 156 / 14, 139 / 12, 140 / 15 and
  // 143 / 16 (of about 1585 and 2090). What the strum leaves of the last chord still misleads
  // more than what it stopped.
  // Not kept: a strum not a power chord over what lay within 10 or 20 dB of it looked at once more
  // as it came, nothing taken off, and named a power chord when that look found one. Judge mode on
  // the tuning half, right strums not accepted / wrong strums accepted: 139 / 12 of 1588 / 2092
  // without, 130 / 13 at 10 dB, 124 / 13 at 20 dB; held out 143 / 17 of 1638 / 2089, 135 / 19
  // and 130 / 20; the wide corpus's held-out half 32 false power chords of 1479 without, 33 and
  // 38. About a fifth of a point of wrong strums accepted for each point of right ones, as a
  // lower bar for the chord asked costs (decision.odds_min).
  double background_decay = 0;
  // The background as loud as its latest background_latest_s where that lies background_damped_db
  // or more under the whole: the hand damped the old chord just before the strum. Judge mode on
  // the wide corpus's tuning half (20000 seeds, each question on one guitar and room), right strums
  // not accepted: 13.51 % without, 12.87 % with 20 ms and 10 dB (after a damped chord 9.36 % ->
  // 8.66 %), 13.02 % at 3 dB, 13.07 % at 6 dB; taken whenever the latest part is quieter, over a
  // chord still ringing too, the wide corpus's ringing chords 95.7 % against 96.6 %. The wide
  // corpus's tuning half and the first corpus's otherwise unchanged. Sizing it instead by how much
  // of the background's own peaks the strum's window still holds (a lower quantile of them, where
  // the strum sounds none of its own) left more of a chord still ringing: 15.3 % and 14.3 %.
  // At 6 dB once a string struck again stopped the last chord's note: 140 against 139 not
  // accepted, 12 wrong strums accepted in both.
  // Not kept: the background's notes that the strum stopped left out of it (the background
  // transcribed at the strum's tuning, each note of a fifth of the loudest's weight or more
  // stopped where the median of its partials over the strum's window held under 0.2, 0.35 or 0.5
  // of what they held before the onset; their partials not taken off). Judge mode on the tuning
  // half, right strums not accepted / wrong strums accepted: 139 / 12 of 1588 / 2092 without,
  // 139 / 12, 137 / 11 and 137 / 11 at the three; over a ring 73 of 389 without, 71 at 0.35. The
  // misses over a ring come from what still rings on the strings the strum left alone, not from
  // the stopped notes taken off.
  double background_latest_s = 0.02;  // s
  double background_damped_db = 10;   // dB
  // s: sound heard from the input's first sample is a strum struck before it opened, or a chord
  // still ringing; a strum within this much of the opening is the one to decide instead (the
  // next beat at 120 bpm). Chosen, not tuned; at most history_s less skip_s.
  double start_wait_s = 0.55;
  // Share of the whitened spectrum the notes must explain in what rose out of silence, unless it
  // fades by room_fade_db from the first half of the window to the second: a room's noise with
  // its hum holds its level and is explained to 0.40 or so, up to 0.46 (first corpus, tuning
  // half, 602 rooms alone: 0.44 left 5 of them decided, 0.46 one, 0.5 none); a string's ring
  // fades by 2-5 dB, and most chords are explained beyond 0.55.
  double start_fit_min = 0.5;
  double room_fade_db = 1.5;  // dB (chosen: the rooms alone hold their level within 0.5 dB)
  // dB: sound from the first sample is decided on its latest window when that is no more than
  // this under its first (a strum came in over the ring), else on its first (the ring fading,
  // 4-11 dB over the time between them). Tuning half: from -100 (always the latest) to +100
  // (always the first) -6 named most of both those openings and the strums over a ringing chord.
  double start_held_db = -6;
  // s after the onset: a strum not named a power chord is looked at once more there, and a power
  // chord heard then is told as a second look. What sounded before it has stopped by then (the
  // hand has left the last chord's strings, a stray string is muted), the pick's attack is over,
  // and its sustain is a second hearing of the same notes. 0: no second look. A second chance is a
  // lower bar, so it asks for surer odds: the second look's odds with second_look_first_weight
  // times the first look's on the same root added (the first look's no, or another root judged
  // there, counts as the rules' no at the edge of the unsure band) must reach second_look_odds.
  // Two hearings of one strum are two votes, but not independent ones. What came before is taken
  // off only where it lay second_look_room_db or more under the strum: a room
  // (its hum's 120 Hz lies on a low E's fifth), not a chord that has stopped since. A strum whose
  // first look heard a third is looked at again only where what came before lay within
  // second_look_third_ring_db of it (a chord still ringing, whose third it may have been; below 0
  // never): over a room alone, a full chord's higher strings fade first, and its sustain passes
  // for a power chord. Judge mode on the wide corpus's tuning half (20000 seeds), the wide
  // corpus's (3000 cases) and the first corpus's (1500), at 0.5 s, right strums not accepted /
  // wrong strums accepted / wide right / wide and first corpus's non-power-chords named one:
  //   no second look                         12.87 / 0.86 / 96.8 / 0.3, 0.0 %
  //   odds 2, after a third too              10.11 / 0.86 / 97.1 / 0.8, 0.3 % (minor barre chords)
  //   odds 2, never after a third            11.19 / 0.76 / 96.9 / 0.7, 0.1 %
  //   odds 1, never after a third            10.23 / 0.76 / 97.0 / 1.0, 0.1 %
  // and, after a third too, with nothing taken off: odds 0, 1, 2, 3 7.67, 8.82, 10.10, 11.65 % not
  // accepted, 1.5, 1.2, 0.7, 0.4 % wide non-power-chords named one; taking off all that came
  // before, odds 0 and 2, 2.1 and 1.0 %; at odds 0 looked at again only after what lay within 6
  // dB of the strum 11.30 %, within 3 dB 12.25 %; at 0.4 s 12.32 %, 0.65 s 11.18 % (6 dB). At
  // odds 1 the tests' single plucked E is named E5 on its sustain (1.23 there, by the model of
  // then): 2. After a third over what lay within 3, 10 and 20 dB of the strum (over a room
  // never: 11.19 / 0.76 %): 11.00 / 0.81, 10.55 / 0.81 and 10.37 / 0.86 %, the wide and first
  // corpus's tuning halves the same at 10. Looked at more than once, every 0.5 s, 9.43 % (twice)
  // and 8.98 % (three times) not accepted but 1.26 % wrong strums accepted: by a second, a sus
  // chord's fourth and a fret off's odd string (the highest) have faded, and a single note through
  // high gain passes for the power chord on its second partial. The first look's odds weighed in
  // (before, the second look's odds alone against a bar of 2), at weight and bar: judge mode on the
  // tuning half, the wide corpus's tuning half, right strums not accepted / wrong strums accepted /
  // wide right / wide non-power-chords named one:
  //   0, 2 (its own bar)      10.55 / 0.86 / 96.2 / 1.1 %
  //   0, 1                     9.52 / 0.91 / 96.2 / 1.3 %
  //   0, 0                     9.01 / 1.01 % (every power chord a second look names)
  //   0.5, 0.5                 9.46 / 0.86 / 96.3 / 1.1 % (0.4 and 0.6 the same)
  //   0.5, 0.75                9.65 / 0.86 / 96.4 / 1.0 %
  //   0.5, 1.25               10.04 / 0.86 / 96.3 / 1.0 %, the first corpus 99.9 / 0.0 % (99.8 /
  //                            0.1 % at 0, 2)
  //   0.75, 1.25 and 1, 1     10.74 / 0.81 / 96.3 / 0.9 % and 10.75 / 0.91 / 96.3 / 1.0 %
  //   0.5, 0.5, the first look's odds held at -3 or over: 9.40 / 0.91 / 96.3 / 1.2 %
  //   0.5, 1.25, the first look weighed only over a room: 9.90 / 0.86 / 96.3 / 1.0 %
  // A first look far under the bar is a no to weigh (a fret off's sustain, a sus chord's), not one
  // to cut short. Under 1.25 at 0.5 the tests' single plucked E is named E5 on its sustain (its
  // first look at the unsure band's edge, its second at 1.42). Those figures are from seeds the
  // model was fitted on; on tuning seeds it was not (judge mode's 20000 from 300000, the wide
  // corpus's 3000), 0, 2 against 0.5, 1.25: 10.85 / 0.96 / 95.2 / 2.4 % against 10.83 / 0.80 /
  // 95.2 / 2.4 %. With the unsure band at 0.25 (decision.unsure_odds), whose edge the single E's
  // first look lies on, 1.25 names it E5 again (9.75 / 0.85 / 95.8 / 2.3 %); 1.5 10.25 / 0.85 /
  // 95.7 / 2.3 %, the first corpus 98.5 / 1.8 %; 1.75 10.45 / 0.85 / 95.7 / 2.3 %; 1.5 at weight
  // 0.75 10.38 / 0.85 / 95.7 / 2.2 %. The model that weighs the spectrum to 12 times the root no
  // longer names the single E's sustain at 1.25 (the same seeds, the first corpus's 1500 from
  // 30000 too): 1.25 9.29 / 0.85 / 96.1 / 2.4 %, the first corpus 98.3 / 1.7 %; 1.5 9.68 / 0.85 /
  // 96.0 / 2.4 %; 2 9.87 / 0.90 / 96.0 / 2.3 %.
  double second_look_s = 0.5;
  double second_look_odds = 1.25;
  double second_look_first_weight = 0.5;
  double second_look_room_db = 10;        // dB
  double second_look_third_ring_db = 10;  // dB
  // Not kept: a strum not a power chord with the last chord's ring taken off, but one as it came
  // where that ring (within 10 dB of it) gave at most 30 % of its root's and fifth's partials (a
  // chord damped since, or the same strings struck again). Judge mode, right strums not accepted:
  // 132 -> 128 of 1554 on the tuning half, 136 -> 135 of 1613 held out, 146 -> 144 of 1571 on
  // tuning seeds from 300000; wrong strums accepted and the single strums unchanged. Too few to
  // be worth a second analysis of every such strum.
};

// The spectrum explained as a non-negative sum of note profiles.
struct TranscriptionParameters {
  double lowest_hz = 70;           // Hz: below it a microphone gives little but hum
  double highest_hz = 2200;        // Hz: the partials above say little more about the notes
  int max_harmonic = 12;           // partials a note profile is drawn with
  int solver_sweeps = 100;         // NNLS coordinate-descent sweeps at most
  double solver_tolerance = 1e-9;  // NNLS stops when no weight moved more than this
  // The tuning: the one at which the notes explain the spectrum best, from -range to +range in
  // coarse steps, then one fine step either side of the best, all in cents against A = 440 Hz.
  int tuning_range_cents = 45;
  int tuning_coarse_cents = 10;
  int tuning_fine_cents = 5;
  // A partial's weight in a note profile: flat (the spectrum is whitened), or falling as
  // h^-dark_slope for a string whose fundamental dominates; both less where microphones lose the
  // lowest notes (a first-order roll-off at roll_off_hz).
  int timbres = 2;
  double dark_slope = 0.8;
  double roll_off_hz = 100;  // Hz
  // Whitening: the spectrum divided by its level (RMS over whiten_hz + whiten_share of the
  // frequency around each bin) to the power whiten, floored whiten_floor times the loudest
  // (40 dB under it).
  double whiten = 0.5;
  double whiten_hz = 20;  // Hz
  double whiten_share = 0.1;
  double whiten_floor = 0.01;
  // cents: a partial within this of a chord note's harmonic is that harmonic's, not evidence of
  // its own.
  double shared_cents = 40;
  // cents: a partial within this of a multiple of half the root may be an overdriven power
  // chord's sum or difference tone.
  double grid_cents = 25;
};

// The tuning is measured on the peaks of the strongest notes' lowest partials, placed between
// bins: the transcription's grid of tunings is only 5 cents fine. The lowest partials alone, for
// a stiff string's higher ones lie sharp of its harmonic series.
struct TuningMeasureParameters {
  int notes = 4;             // the strongest notes of the transcription
  double note_share = 0.2;   // at least this share of the strongest one's weight
  int partials = 6;          // each note's lowest partials
  double search_cents = 25;  // around where the grid's tuning puts them
  double peak_share = 0.1;   // peaks under this share of the highest say nothing
};

// What the decision asks of a power chord's evidence.
struct EvidenceParameters {
  double silent_dbfs = -80;  // dBFS: a quieter window is silence
  // Shares of the whitened spectrum's energy: all notes together must explain this much (else
  // it is noise), and the power chord alone this much.
  double fit_min = 0.3;
  double chord_fit_min = 0.3;
  // An "other" explained less than this has no pitch: a knock, a cough, a burst of noise (wide,
  // round 1: above the most any burst of noise was explained, 0.44, below all but 1 in 100 of
  // the pitched sounds).
  double pitched_fit_min = 0.45;
  double fifth_gain_min = 0.02;   // a fifth that sounds clearly
  double root_gain_min = 0.005;   // else that root or fifth does not sound: see roots_tried
  double third_share_max = 0.03;  // of own
  // A guitar's own tone (an overdriven one's above all) leaves evidence on every note a power
  // chord lacks: a little third no stronger than stray_third_ratio times that on the stray notes
  // (and under stray_third_max of own) is none.
  double stray_third_ratio = 3;
  double stray_third_max = 0.1;  // of own
  // A sus4's fourth and a sus2's second, in either octave (wide, round 1).
  double fourth_share_max = 0.07;  // of own
  double second_share_max = 0.1;   // of own
  double below_share_max = 0.1;    // of own
  // Measured against that same stray level, a quiet fifth (a muted string's, faded within the
  // window) that stands far above it sounds, and so does a note below the root (a fourth's lower
  // note under a power chord's shape) that stands far above it.
  double quiet_fifth_min = 0.01;
  double stray_fifth_ratio = 20;  // times the stray level
  double stray_below_min = 0.04;  // of own
  double stray_below_ratio = 20;  // times the stray level
  // The root's lower octave as a root of its own (wide, round 1: where fewer single notes and
  // octaves pass for a power chord an octave up than overdriven power chords are lost).
  double octave_below_max = 0.1;  // of own
  // Power-chord roots looked for, MIDI notes: from drop C's open 6th string to the 12th fret of
  // the 4th in standard tuning (chosen, not tuned).
  int lowest_root = 36;
  int highest_root = 62;
  // Power chords judged, best explaining first, until one whose root and fifth sound.
  int roots_tried = 3;
};

// An overdriven power chord puts its sum tone (2.5 times the root) on the major third's place; the
// tones at the other half-integer multiples, which no chord note has, show how much.
struct OverdriveParameters {
  double distortion_allowance = 15;  // third evidence allowed for each unit of those tones
  double distortion_cap = 0.08;      // of own: the allowance at most
  // An overdriven chord's third-like energy that lies on the half-root grid is not a third.
  double on_grid_third_max = 0.4;    // of own
  double off_grid_third_max = 0.04;  // of own
  double grid_shift_max = 3;         // cents above the grid the peaks may lie
  double grid_shift_clip = 20;       // cents: a peak further off belongs to something else
  // cents either side of a grid place a peak is looked for in (chosen, not tuned)
  double peak_search_cents = 35;
  // Overdrive's tones at the half-integer multiples of the root, of own: enough to judge the
  // third by the grid (overdriven_min), and enough to ask the root for a share of its own
  // (overdrive_sign).
  double overdriven_min = 0.005;
  double overdrive_sign = 0.002;
  double overdriven_root_share_min = 0.1;  // of own (wide, round 1)
};

// Who decides from the evidence: the rules above (EvidenceParameters, OverdriveParameters) or the
// model fitted to the corpus's tuning half (listen/strum_model.inc, bench/train-strum-model).
// The model judges the chord the rules would, the first whose root and fifth sound: picking the
// likeliest of those judged (tuning half, folds) named 0.3 % fewer right and 1.2 % more false
// power chords, another root's chord being one more chance for a near miss to pass.
struct DecisionParameters {
  int learned = 1;  // 1: the model, 0: the rules
  // The model's log-odds a power chord needs, over those it was fitted to ask for (its table says
  // how many): above 0 fewer false power chords and more missed ones.
  double odds_min = 0;
  // Within this much of that bar the model is unsure, and the rules decide. On tuning seeds no
  // model was fitted on (wide corpus, 3000 from 110000), the model of 900 trees fitted on half
  // today's seeds named 93.8 % of the strums right and 2.7 % of the rest a power chord at 0.75,
  // 93.2 % and 2.3 % at 1.5; with no band it names a single plucked E of the tests a power chord.
  // Today's model, on tuning seeds none was fitted on (the wide corpus's 3000 from 300000, judge
  // mode's 20000 from 300000, the first corpus's 1500 from 30000; the seeds it was fitted on
  // flatter it: there the wide corpus's 96.2 % right against 95.2 % here), second look at 1.25:
  //   band        1     0.75   0.6    0.5    0.4    0.25   0.1    0
  //   wide right  94.8  95.2   95.3   95.6   95.6   95.8   95.9   96.0 %
  //   wide false  2.4   2.4    2.4    2.3    2.3    2.3    2.4    2.5 %
  //   judge missed      10.83  10.38  10.25  10.00  9.75   9.68   9.36 % right strums not accepted
  //   judge wrong       0.80   0.85   0.80   0.85   0.85   0.90   0.96 % wrong strums accepted
  // and the first corpus 98.0 / 2.4 % at 0.75, 98.5 / 1.9 % at 0.25, 98.5 / 1.7 % at 0. At 0.15
  // the single plucked E is named a power chord again; at 0.25 its sustain is, at a second look's
  // bar of 1.25 (see window.second_look_odds). The model that weighs the spectrum to 12 times the
  // root, second look at 1.5, 0.25 against 0.5 and 0: 9.68 / 0.85 / 96.0 / 2.4 % against 9.99 /
  // 0.80 / 95.8 / 2.2 % and 8.73 / 0.96 / 96.5 / 2.2 % (judge missed, judge wrong, wide right,
  // wide false); at 0 a first look's no weighs nothing against its second look.
  double unsure_odds = 0.25;
  // Not kept: over a ring (what was taken off as the background at 10, 20 or 35 % of the strum's
  // energy or more), the next power chord whose root and fifth sound judged too when the first is
  // none, in case the first was what was left of the ring. Judge mode on the wide corpus's tuning
  // half (20000 seeds): right strums not accepted 130 of 1553 against 132 of 1554 at all three,
  // wrong strums accepted 18 against 17; the wide corpus's tuning half (3000) the same to the case.
  // Not kept either: judge mode knows the chord asked, which the learner plays more often than
  // not, so a lower bar for its root alone (odds_min moved, as judge mode counts only the root
  // asked). Judge mode on tuning seeds no model was fitted on (20000 from 300000), right strums
  // not accepted / wrong strums accepted, at a bar of 1, 0.5, 0, -0.25, -0.5, -0.75, -1:
  // 15.67 / 0.35, 11.08 / 0.75, 9.29 / 0.85, 8.23 / 1.11, 7.80 / 1.21, 7.16 / 1.21,
  // 6.72 / 1.36 %: each point of right strums gained costs about a quarter point of wrong ones
  // accepted, against targets of 3 % and 0.5 %. (On seeds it was fitted on, -0.5 looked almost
  // free: 6.82 / 0.91 % against 8.49 / 0.86 %.)
};

// Why a strum is no power chord, where the decision's own steps do not tell: the reasons' model,
// and the rules it weighs among its numbers and falls back on.
struct ReasonParameters {
  int learned = 1;  // 1: the reasons' model (listen/why_model.h), 0: the rules below
  // Where the rules' reason scores within this much of the model's best, the model is unsure
  // between the two and the rules' is given. On the model's folds (79981 cases heard as no power
  // chord; right / wrong for a third, a lower string, no fifth and a single note, and none's cases
  // given a reason) 0 gave 96.4 / 0.9, 91.6 / 0.8, 82.3 / 12.9 and 85.3 / 10.3 %, 12.4 % of none's;
  // 0.1 96.5 / 0.9, 91.9 / 0.9, 82.0 / 13.3 and 85.7 / 10.3 %, 13.1 %; 0.25 and more cost the
  // octaves more (81.5 % at 0.25, 78.1 % at 1). At 0 the plucked D and its octave of the tests is
  // a single note, by 2.11 against 2.09.
  double unsure = 0.1;
  // A string and its octave with no fifth, told from a string alone by how much of the
  // transcription the octave of its lowest note takes: a string's own second partial gives that
  // octave some, a string played there more. (Their partials coincide: the share is all there is
  // to tell them by, and it tells them apart only roughly: on the wide corpus's tuning half 0.4
  // names 79 % of the strings and 51 % of the octaves right, 0.3 68 % and 58 %. How far the lowest
  // note's odd partials, 3, 5 and 7 times it, lie under the even ones beside them, where only the
  // octave's string adds, told them apart little better: at -0.38 in natural log, 76 % of the
  // strings and 60 % of the octaves against 78 % and 53 % at 0.3 and 0.4, and it named the
  // plucked octave and the plucked string of the tests each as the other.)
  double lowest_note_share = 0.3;  // of the loudest note: the lowest note that sounds
  double octave_share_min = 0.4;   // of the lowest note: its octave is played
  // A third and a lower string both there: the third is named when its evidence is as large
  // (wide corpus, tuning half: 1.5 named 3 % more triads a lower string and 1 % fewer lower
  // strings a third).
  double third_over_lower_string = 1.0;
  // Not kept: where the model found no power chord but no step of the rules failed (no reason
  // given), the step nearest its bar (the third's, the lower string's or the fifth's evidence
  // over its bar) naming it once within 0.3, 0.5 or 0.8 of that bar. Wide corpus, tuning half
  // (3000 cases), reasons right / wrong at none, 0.3, 0.5 and 0.8: lower string 77.8 / 7.0,
  // 79.8 / 8.2, 79.6 / 7.8 and 79.0 / 7.4 %; third 92.3 / 4.8, 93.8 / 4.8, 92.8 / 4.8 and
  // 92.8 / 4.8 %; a fret off's wrong reasons 4.5, 5.1, 4.9 and 4.7 % (power chords heard as none);
  // no fifth and single note unchanged. Each reason gained cost about as many wrong ones.
};

struct Parameters {
  OnsetParameters onset;
  WindowParameters window;
  TranscriptionParameters transcription;
  TuningMeasureParameters tuning_measure;
  EvidenceParameters evidence;
  OverdriveParameters overdrive;
  DecisionParameters decision;
  ReasonParameters reasons;
};

// A field of a Parameters by its name, "group.field", pointing into that Parameters.
struct ParameterField {
  std::string_view name;
  std::variant<double*, int*> value;
};

// Every field of parameters, in the order they are declared.
std::vector<ParameterField> Fields(Parameters& parameters);

// Sets the field named name from text (a number; a whole one for a count). Returns what is
// wrong, naming the field, when there is no such field or the text is not its kind of number.
std::optional<std::string> SetParameter(Parameters& parameters, std::string_view name,
                                        std::string_view text);

// What makes these parameters unusable for the analysis (a window of no length, no band, roots
// outside the notes transcribed), naming the field; nullopt when they can be used.
std::optional<std::string> ParametersFault(const Parameters& parameters);

}  // namespace tavik::listen
