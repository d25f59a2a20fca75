// Finds where strums begin: a jump of the energy above what came just before it, or a smaller
// one that brings new sound across the spectrum (a pick's attack over a chord still ringing,
// whose upper partials have died away). Before the first sample the input is taken for silence,
// so that sound from the first sample on is a rise too. Over a ring, a weaker such rise is told
// as weak: a strum under a chord as loud, or the ring's own swell, which only its decision tells
// apart (the listener's).
//
// Why not aubio's detector (beside this one in the corpus program's --onsets): it takes an FFT
// of every hop, and its peak picker waits for hops after a peak and sets its threshold from the
// median of the detection function around it, which puts an FFT's cost on every hop while a
// question waits and tens of ms on every decision. On the wide corpus's tuning half its
// high-frequency content and spectral flux missed more first strums than this detector (469 and
// 619 of 3000 against 263), placed them worse (95th percentile 37 ms off against 15 ms) and led
// to fewer right decisions (74.7 % and 70.1 % against 81.4 %). Its idea, a rise counted band by
// band on a log scale, is kept here with a few band-pass filters run sample by sample.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <optional>

#include "listen/biquad.h"
#include "listen/strum_parameters.h"

namespace tavik::listen {

struct Onset {
  std::int64_t sample = 0;  // index of the first sample of the rise
  // The energy rose out of digital silence: a file's padding, or what came before the input.
  // Such a rise may be the room's sound beginning rather than a strum.
  bool from_silence = false;
  double power = 0;  // mean square of the latest 10 ms when it was found
  // Found by the weaker rise over a ring (OnsetParameters::weak_flux_db): a strum only where its
  // decision says so. It holds back no other onset.
  bool weak = false;
};

class OnsetDetector {
 public:
  explicit OnsetDetector(int sample_rate, const OnsetParameters& parameters = {});

  // One sample in; where a strum began, once, when one is found.
  std::optional<Onset> Push(float sample);
  void Reset();

 private:
  static constexpr std::size_t kBands = 6;
  // Mean squares of one hop: the whole high-passed band, and each band the flux is counted in.
  struct Hop {
    double all = 0;
    std::array<double, kBands> band{};
  };

  // The log rise of the bands from before to the hop(s) given, in dB: the positive part of
  // each band's, averaged over the bands.
  double Flux(const Hop& before, const Hop& now) const;

  OnsetParameters parameters_;
  std::size_t kept_;  // hops judged at once: now, gap and before
  // A second-order high-pass keeps mains hum and rumble out of the energy.
  Biquad high_pass_;
  std::array<Biquad, kBands> bands_;  // octave-wide band-passes, from 200 Hz up
  std::size_t band_count_ = 0;        // those below the rate's Nyquist frequency
  int hop_;                           // samples per energy value
  std::int64_t index_ = 0;            // samples pushed
  Hop filling_;                       // sums of squares in the hop being filled
  std::deque<Hop> hops_;        // mean squares of the latest hops, oldest first (silence before)
  std::int64_t flux_wait_;      // samples after an onset before the flux counts again
  std::int64_t start_wait_;     // and after sound from the first sample
  std::int64_t quiet_until_;    // no new onset before this sample: one strum, one onset
  std::int64_t flux_from_ = 0;  // and none by the flux alone before this one
  std::int64_t weak_quiet_until_ = 0;  // no weak onset before this sample
  // The last onset rose over sound, as a strum does: a weak rise counts over its ring alone, not
  // over what rose out of digital silence (the room's floor as the input opens, whose noise swells
  // as much all the time).
  bool over_strum_ = false;
  double last_power_ = 0;  // the last strum's, 0 before the first after the opening
};

}  // namespace tavik::listen
